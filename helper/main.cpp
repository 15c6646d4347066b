// tavrin-vpn-helper: the privileged half of the Linux tunnel. Runs as root, started by D-Bus
// activation of its name on the system bus; the only process that speaks to the strongSwan
// daemon's control socket. What it accepts and from whom: helper_service.h.
//
// Options, set by whoever starts it as root (the D-Bus activation file, the systemd unit, a
// test), never by a caller:
//   --vici-socket PATH   the daemon's control socket (default /var/run/charon.vici)
//   --ca-dir DIR         the CA certificates the server must chain to (default: the system's)
#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <memory>

#include "helper_service.h"
#include "tavrin/tunnel/helper_interface.h"
#include "tavrin/tunnel/strongswan_tunnel_driver.h"
#include "updown_watcher.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tavrin-vpn-helper"));

  QCommandLineParser parser;
  parser.addHelpOption();
  const QCommandLineOption socketOption(QStringLiteral("vici-socket"),
                                        QStringLiteral("The strongSwan daemon's control socket."),
                                        QStringLiteral("path"));
  const QCommandLineOption caOption(QStringLiteral("ca-dir"),
                                    QStringLiteral("CA certificates the server must chain to."),
                                    QStringLiteral("dir"));
  parser.addOptions({socketOption, caOption});
  parser.process(app);

  tavrin::tunnel::StrongSwanSettings settings;
  if (parser.isSet(socketOption)) settings.socket_path = parser.value(socketOption).toStdString();
  if (parser.isSet(caOption)) settings.ca_folder = parser.value(caOption).toStdString();
  const std::string socket_path = settings.socket_path;

  // SIGTERM and SIGINT end the event loop, so the service goes in order.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return 1;
  QSocketNotifier stopSignals(g_signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&stopSignals, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);

  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "tavrin-vpn-helper: no system bus: %s\n",
                 bus.lastError().message().toUtf8().constData());
    return 1;
  }
  auto driver = std::make_shared<tavrin::tunnel::StrongSwanTunnelDriver>(std::move(settings));
  tavrin::helper::HelperService service(bus, driver);
  const auto mailbox = service.mailbox();
  tavrin::helper::UpdownWatcher watcher(socket_path, [mailbox](bool up) {
    tavrin::helper::HelperService::post(
        mailbox, [up](tavrin::helper::HelperService& service) { service.tunnelWent(up); });
  });
  if (!bus.registerVirtualObject(QString::fromLatin1(tavrin::tunnel::kHelperPath), &service)) {
    std::fprintf(stderr, "tavrin-vpn-helper: cannot register its object\n");
    return 1;
  }
  const QString name = QString::fromLatin1(tavrin::tunnel::kHelperService);
  if (!bus.registerService(name)) {
    std::fprintf(stderr, "tavrin-vpn-helper: cannot own %s: %s\n", name.toUtf8().constData(),
                 bus.lastError().message().toUtf8().constData());
    return 1;
  }
  std::fprintf(stderr, "tavrin-vpn-helper: serving %s\n", name.toUtf8().constData());
  const int code = app.exec();
  bus.unregisterService(name);
  bus.unregisterObject(QString::fromLatin1(tavrin::tunnel::kHelperPath));
  return code;
}
