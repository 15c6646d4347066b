// The tunnel path on the Linux simulator over the real messenger, as the app uses it:
//   round-trip  the channel's "state" call, from invoke to answer, one call at a time;
//   connect     VpnService.connect() until the status reads connected, with the simulator's dial
//               time subtracted, then a disconnect;
//   cycles      connect/disconnect through VpnService with no dial or hang-up time: the status is
//               compared with the driver after every step and with every published change, and
//               the resident set size is read before and after.
// Each figure is one line of JSON on stdout: {"name": ..., values...}.
#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/platform/platform_channel.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secure_storage.h"
#include "core/services/analytics/windows_analytics_service.h"
#include "core/services/preferences_service.h"
#include "core/services/vpn_service.h"
#include "core/utils/windows_diagnostics.h"
#include "fake_secure_store.h"
#include "task_runner.h"
#include "tavrin/engine/qt/qt_binary_messenger.h"
#include "tavrin/tunnel/simulated_tunnel_driver.h"
#include "tavrin/tunnel/tunnel_channel.h"

using namespace tavrin;
using Steady = std::chrono::steady_clock;

namespace {

double millisecondsSince(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

void report(const QJsonObject& object) {
  std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
  std::fflush(stdout);
}

QJsonArray toArray(const std::vector<double>& values) {
  QJsonArray array;
  for (double value : values) array.append(value);
  return array;
}

// Resident set size of this process in KiB, from /proc.
qint64 residentKiB(const char* field = "VmRSS:") {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(field))
      return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
  }
  return -1;
}

struct Rig {
  explicit Rig(const std::string& simulation) {
    WindowsDiagnosticsTesting::initWith({dir.path().toStdString()});
    // The host's and the app's ends, linked as the engine links them.
    engine::QtBinaryMessenger::Link(messenger, appEnd);
    driver =
        std::make_shared<tunnel::SimulatedTunnelDriver>(tunnel::ParseSimulationConfig(simulation));
    tunnel::RegisterIkev2TunnelChannel(&messenger, driver);
    ServerModel server;
    server.id = 1;
    server.name = QStringLiteral("Frankfurt");
    server.country = QStringLiteral("Germany");
    server.serverAddress = QStringLiteral("fra.vpn.example.net");
    server.username = QStringLiteral("bench");
    server.password = QStringLiteral("bench-password");
    secure.values.insert(
        QStringLiteral("server_v3"),
        QString::fromUtf8(QJsonDocument(server.toJson()).toJson(QJsonDocument::Compact)));
    preferences = std::make_shared<PreferencesService>(
        std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("preferences.ini"))),
        std::make_shared<SecureStorage>(&appEnd));
    test::runTask(preferences->init());
    service = std::make_unique<VpnService>(std::make_shared<WindowsAnalyticsService>(), preferences,
                                           createVpnBackend(Clock::system(), &appEnd));
    test::runTask(service->init());
  }
  ~Rig() {
    service.reset();
    WindowsDiagnosticsTesting::reset();
  }

  QTemporaryDir dir;
  engine::QtBinaryMessenger messenger;
  engine::QtBinaryMessenger appEnd;
  test::FakeSecureStore secure{&messenger};
  std::shared_ptr<tunnel::SimulatedTunnelDriver> driver;
  std::shared_ptr<PreferencesService> preferences;
  std::unique_ptr<VpnService> service;
};

// The service publishes a state the backend read in a later turn of the event loop: wait turns
// until the status is `want`, at most `limit` of them. False when it never got there.
QCoro::Task<bool> settle(VpnService* service, VPNStatus want, int limit = 10000) {
  for (int turn = 0; service->status() != want; ++turn) {
    if (turn == limit) co_return false;
    QTimer next;
    next.setSingleShot(true);
    next.start(0);
    co_await next;
  }
  co_return true;
}

QCoro::Task<std::vector<double>> roundTrips(engine::BinaryMessenger* messenger, int count) {
  const PlatformChannel channel(QStringLiteral("tavrin_vpn/windows_ikev2"), messenger);
  std::vector<double> times;
  times.reserve(count);
  for (int i = 0; i < count; ++i) {
    const auto start = Steady::now();
    co_await channel.invoke(QStringLiteral("state"));
    times.push_back(millisecondsSince(start));
  }
  co_return times;
}

void benchRoundTrip(int count) {
  Rig rig("dial=0ms,hangup=0ms");
  test::runTask(roundTrips(&rig.appEnd, 50));  // warm-up
  report({{"name", "state-round-trip"},
          {"ms", toArray(test::runTask(roundTrips(&rig.appEnd, count)))}});
}

// From the call to the status reading connected, as the user sees it.
QCoro::Task<double> timedConnect(VpnService* service, double dialMs) {
  const auto start = Steady::now();
  co_await service->connect();
  const bool connected = co_await settle(service, VPNStatus::connected);
  co_return connected ? millisecondsSince(start) - dialMs : -1;
}

void benchConnect(int count, int dialMs) {
  Rig rig("dial=" + std::to_string(dialMs) + "ms,hangup=0ms");
  std::vector<double> overheads;
  for (int i = 0; i < count; ++i) {
    overheads.push_back(test::runTask(timedConnect(rig.service.get(), dialMs)));
    if (overheads.back() < 0) {
      report({{"name", "connect-overhead"},
              {"error", QStringLiteral("the status is %1 after connect (server %2)")
                            .arg(toText(rig.service->status()), rig.service->server()
                                                                    ? QStringLiteral("selected")
                                                                    : QStringLiteral("missing"))}});
      return;
    }
    test::runTask(rig.service->disconnect(false));
    test::runTask(settle(rig.service.get(), VPNStatus::disconnected));
  }
  report({{"name", "connect-overhead"}, {"dial_ms", dialMs}, {"ms", toArray(overheads)}});
}

// The service's status against the driver's own state: connected exactly when the driver is.
bool inStep(Rig& rig) {
  const bool up = rig.driver->QueryState().state == tunnel::TunnelState::connected;
  return up == (rig.service->status() == VPNStatus::connected);
}

QCoro::Task<int> cycle(Rig& rig, int count) {
  int outOfStep = 0;
  for (int i = 0; i < count; ++i) {
    // Each step's state reaches the status within the turns the service's delivery takes.
    co_await rig.service->connect();
    const bool connected = co_await settle(rig.service.get(), VPNStatus::connected);
    if (!connected || !inStep(rig)) ++outOfStep;
    co_await rig.service->disconnect(false);
    const bool disconnected = co_await settle(rig.service.get(), VPNStatus::disconnected);
    if (!disconnected || !inStep(rig)) ++outOfStep;
  }
  co_return outOfStep;
}

void benchCycles(int count) {
  Rig rig("dial=0ms,hangup=0ms");
  // Every published change must alternate connecting → connected → disconnecting → disconnected.
  const std::vector<VPNStatus> order = {VPNStatus::connecting, VPNStatus::connected,
                                        VPNStatus::disconnecting, VPNStatus::disconnected};
  int changes = 0;
  int misordered = 0;
  auto subscription = rig.service->onChange().listen([&](VPNStatus status) {
    if (status != order[changes % order.size()]) ++misordered;
    ++changes;
  });
  test::runTask(cycle(rig, 50), 600000);  // warm-up: allocator pools, caches, the log file
  QCoreApplication::processEvents();
  const qint64 before = residentKiB();
  const auto start = Steady::now();
  const int outOfStep = test::runTask(cycle(rig, count), 600000);
  const double elapsed = millisecondsSince(start);
  QCoreApplication::processEvents();
  const qint64 after = residentKiB();
  report({{"name", "cycles"},
          {"cycles", count},
          {"seconds", elapsed / 1000.0},
          {"rss_before_kib", before},
          {"rss_after_kib", after},
          {"out_of_step", outOfStep},
          {"changes", changes},
          {"misordered", misordered}});
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  auto option = [&args](const QString& name, int fallback) {
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
  };
  const int rounds = option(QStringLiteral("--rounds"), 2000);
  const int connects = option(QStringLiteral("--connects"), 30);
  const int cycles = option(QStringLiteral("--cycles"), 1000);
  benchRoundTrip(rounds);
  benchConnect(connects, option(QStringLiteral("--dial-ms"), 20));
  benchCycles(cycles);
  return 0;
}
