// The strongSwan driver over the tunnel channel against a real IKEv2 responder: a charon in
// another network namespace with a certificate, an EAP-MSCHAPv2 user and an address pool, reached
// through an initiator charon that the driver configures. strongswan_rig.sh builds the rig and
// runs this inside it.
//
// The client's namespace is dual-stack with a resolver on its outer network, so a leak would show
// in a capture of its outer interface; the responder hands out an IPv4 address and a DNS server of
// its own, no IPv6.
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <memory>
#include <set>
#include <string>

#include "tavrin/tunnel/strongswan_tunnel_driver.h"
#include "tavrin/tunnel/vici_client.h"
#include "tunnel_channel_client.h"

using namespace tavrin;
using tavrin::test::ChannelAnswer;
using tavrin::test::TunnelChannelClient;

namespace {

std::string Env(const char* name) { return qEnvironmentVariable(name).toStdString(); }

// What a daemon holds, through our own VICI client.
struct DaemonView {
  std::set<std::string> sas;  // IKE SA names
  std::set<std::string> established;
  std::set<std::string> conns;    // loaded connections
  std::set<std::string> secrets;  // ids of secrets loaded over the socket
  QString error;
};

DaemonView Look(const std::string& socket) {
  DaemonView view;
  tunnel::ViciClient client;
  const auto deadline = tunnel::ViciClock::now() + std::chrono::seconds(5);
  tunnel::ViciError error = client.Open(socket, deadline);
  tunnel::ViciSection list;
  list.Add("noblock", "yes");
  tunnel::ViciSection response;
  if (!error) {
    error = client.Call("list-sas", list, deadline, &response, "list-sa",
                        [&view](const tunnel::ViciSection& event) {
                          for (const auto& entry : event.entries) {
                            view.sas.insert(entry.name);
                            const std::string* state = entry.section.Value("state");
                            if (state != nullptr && *state == "ESTABLISHED") {
                              view.established.insert(entry.name);
                            }
                          }
                        });
  }
  if (!error) error = client.Call("get-conns", {}, deadline, &response);
  if (!error && response.List("conns") != nullptr) {
    for (const auto& name : *response.List("conns")) view.conns.insert(name);
  }
  if (!error) error = client.Call("get-shared", {}, deadline, &response);
  if (!error && response.List("keys") != nullptr) {
    for (const auto& id : *response.List("keys")) view.secrets.insert(id);
  }
  if (error) view.error = QString::fromStdString(error.detail);
  return view;
}

// Nothing of ours is left in the initiator, and the responder holds no established SA, within a
// few seconds. (A responder keeps the half-open SA of a failed dial until its own timeout.)
bool NothingLeft(QString* what) {
  QElapsedTimer timer;
  timer.start();
  while (true) {
    const DaemonView client = Look(Env("TAVRIN_RIG_CLIENT_VICI"));
    const DaemonView server = Look(Env("TAVRIN_RIG_SERVER_VICI"));
    const std::string secret = std::string(tunnel::kTunnelConnectionName) + " EAP";
    QStringList left;
    if (!client.error.isEmpty()) left << "initiator: " + client.error;
    if (!server.error.isEmpty()) left << "responder: " + server.error;
    if (!client.sas.empty()) left << QStringLiteral("an SA in the initiator");
    if (client.conns.count(tunnel::kTunnelConnectionName)) left << QStringLiteral("the connection");
    if (client.secrets.count(secret)) left << QStringLiteral("the EAP secret");
    if (!server.established.empty()) left << QStringLiteral("an SA in the responder");
    if (left.isEmpty()) return true;
    if (timer.elapsed() > 5000) {
      *what = left.join(QStringLiteral(", "));
      return false;
    }
    QTest::qWait(100);
  }
}

struct Ran {
  int exit = -1;
  QString out;
};

// A command in the client's namespace, bounded.
Ran InClient(const QStringList& command, int seconds = 10) {
  QProcess process;
  process.start(QStringLiteral("timeout"),
                QStringList{QString::number(seconds), QStringLiteral("ip"), QStringLiteral("netns"),
                            QStringLiteral("exec"), qEnvironmentVariable("TAVRIN_RIG_CLIENT_NS")} +
                    command);
  if (!process.waitForFinished((seconds + 5) * 1000)) {
    process.kill();
    process.waitForFinished();
    return {};
  }
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAllStandardOutput())};
}

bool PingThroughTunnel() {
  return InClient({"ping", "-c", "1", "-W", "3", qEnvironmentVariable("TAVRIN_RIG_INNER")}).exit ==
         0;
}

// A host beyond the outer network's IPv6 router.
bool PingOutsideOverIpv6() {
  return InClient({"ping", "-6", "-c", "1", "-W", "2", qEnvironmentVariable("TAVRIN_RIG_OUTSIDE6")})
             .exit == 0;
}

// The address the client's resolver gives for the rig's name: the tunnel's server and the outer
// network's answer it differently.
QString Lookup() {
  const Ran ran = InClient({"getent", "hosts", qEnvironmentVariable("TAVRIN_RIG_LOOKUP_NAME")});
  return ran.out.section(QLatin1Char(' '), 0, 0).trimmed();
}

QString ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int QueriesIn(const QString& log) { return ReadFile(log).count(QStringLiteral("query ")); }

// What must be as it was after the tunnel: the client's resolver and its IPv6 rules and routes.
// The kernel's host routes for link-local addresses are left out: a new link gets its address
// whenever duplicate detection ends, which on a busy machine may be in the middle of a test.
QString ResolverAndIpv6Path() {
  QStringList routes =
      InClient({"ip", "-6", "route", "show", "table", "all"}).out.split(QLatin1Char('\n'));
  routes.removeIf(
      [](const QString& route) { return route.startsWith(QStringLiteral("local fe80:")); });
  return ReadFile(qEnvironmentVariable("TAVRIN_RIG_CLIENT_RESOLV_CONF")) + "--\n" +
         InClient({"ip", "-6", "rule", "show"}).out + "--\n" + routes.join(QLatin1Char('\n'));
}

QString FirstNameserver() {
  const QString conf = ReadFile(qEnvironmentVariable("TAVRIN_RIG_CLIENT_RESOLV_CONF"));
  for (const auto& line : conf.split(QLatin1Char('\n'))) {
    if (line.startsWith(QStringLiteral("nameserver "))) return line.section(QLatin1Char(' '), 1, 1);
  }
  return {};
}

// tcpdump on the client's outer interface.
class Capture {
 public:
  explicit Capture(const QString& file) : file_(file) {
    process_.start(QStringLiteral("timeout"),
                   {QStringLiteral("60"), QStringLiteral("ip"), QStringLiteral("netns"),
                    QStringLiteral("exec"), qEnvironmentVariable("TAVRIN_RIG_CLIENT_NS"),
                    QStringLiteral("tcpdump"), QStringLiteral("-nn"), QStringLiteral("-U"),
                    QStringLiteral("-i"), qEnvironmentVariable("TAVRIN_RIG_CLIENT_IF"),
                    QStringLiteral("-w"), file});
  }
  ~Capture() { Stop(); }

  bool WaitUntilListening() {
    QElapsedTimer timer;
    timer.start();
    while (!errors_.contains("listening on") && timer.elapsed() < 10000 &&
           process_.state() != QProcess::NotRunning) {
      process_.waitForReadyRead(100);
      errors_ += process_.readAllStandardError();
    }
    return errors_.contains("listening on");
  }

  void Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);  // timeout passes it on
    if (!process_.waitForFinished(10000)) {
      process_.kill();
      process_.waitForFinished();
    }
  }

  // The captured packets that `filter` selects, one line each.
  QStringList Packets(const QString& filter) const {
    QProcess read;
    read.start(QStringLiteral("timeout"),
               {QStringLiteral("10"), QStringLiteral("tcpdump"), QStringLiteral("-nn"),
                QStringLiteral("-r"), file_, filter});
    read.waitForFinished(15000);
    return QString::fromUtf8(read.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  }

 private:
  QString file_;
  QProcess process_;
  QByteArray errors_;
};

// What may cross the outer interface while the tunnel is up: IKE and ESP in UDP with the server,
// and the link's own plumbing (ARP, IPv6 neighbour discovery and multicast on the link).
const QString kNotTheTunnel = QStringLiteral(
    "not (udp and (port 500 or port 4500)) and not arp and not (ip6 and dst net ff00::/8) and "
    "not (icmp6 and icmp6[icmp6type] >= 133 and icmp6[icmp6type] <= 137)");

// A UDP datagram to the outer network's resolver, as a program that ignores the system's
// resolver would send it.
void SendUdpToTheOuterResolver() {
  InClient({"python3", "-c",
            "import socket,sys\n"
            "s=socket.socket(socket.AF_INET6,socket.SOCK_DGRAM)\n"
            "try: s.sendto(b'leak?',(sys.argv[1],53))\n"
            "except OSError: pass\n",
            qEnvironmentVariable("TAVRIN_RIG_LAN_RESOLVER6")});
}

engine::EncodableValue Credentials() {
  return TunnelChannelClient::credentials(Env("TAVRIN_RIG_SERVER"), Env("TAVRIN_RIG_USER"),
                                          Env("TAVRIN_RIG_PASSWORD"));
}

// The responder ends every SA it holds, as a server that goes away or restarts would.
bool TerminateAtTheServer() {
  tunnel::ViciClient client;
  const auto deadline = tunnel::ViciClock::now() + std::chrono::seconds(10);
  tunnel::ViciSection request;
  request.Add("ike", "responder").Add("timeout", "3000");
  tunnel::ViciSection response;
  return !client.Open(Env("TAVRIN_RIG_SERVER_VICI"), deadline) &&
         !client.Call("terminate", request, deadline, &response) && response.IsYes("success");
}

tunnel::StrongSwanSettings Settings(const std::string& ca_folder) {
  tunnel::StrongSwanSettings settings;
  settings.socket_path = Env("TAVRIN_RIG_CLIENT_VICI");
  settings.ca_folder = ca_folder;
  settings.connect_limit = std::chrono::seconds(4);
  settings.hangup_limit = std::chrono::seconds(10);
  settings.command_limit = std::chrono::seconds(5);
  // The namespaces share the machine's system bus: a resolver on it must never be handed the
  // namespace's link numbers, which name other links there. The rig shows the resolv.conf path.
  settings.dns = nullptr;
  return settings;
}

}  // namespace

class TestStrongSwanTunnel : public QObject {
  Q_OBJECT

  QString before_;

 private slots:
  void initTestCase() {
    if (qEnvironmentVariableIsEmpty("TAVRIN_RIG_CLIENT_VICI")) {
      QSKIP("runs inside strongswan_rig.sh, which builds the namespaces and daemons");
    }
    // Without the tunnel a leak has somewhere to go: IPv6 reaches beyond the router and names
    // resolve through the outer network's resolver.
    QVERIFY(PingOutsideOverIpv6());
    QCOMPARE(Lookup(), qEnvironmentVariable("TAVRIN_RIG_LOOKUP_LAN"));
    before_ = ResolverAndIpv6Path();
  }

  void cleanup() {
    // Each test leaves the client as it found it, once the tunnel's device and its routes are gone
    // (the kernel removes them a moment after the hang-up, later on a busy machine).
    QTest::qWaitFor([this] { return ResolverAndIpv6Path() == before_; }, 10000);
    const QString after = ResolverAndIpv6Path();
    // The comparison below shows only the start of each; the rest is where routes differ.
    if (after != before_) qWarning().noquote() << "before:\n" << before_ << "\nafter:\n" << after;
    QCOMPARE(after, before_);
  }

  void theTunnelComesUpCarriesTrafficAndGoesDown() {
    TunnelChannelClient channel(
        std::make_shared<tunnel::StrongSwanTunnelDriver>(Settings(Env("TAVRIN_RIG_CA_DIR"))));
    const auto credentials = TunnelChannelClient::credentials(
        Env("TAVRIN_RIG_SERVER"), Env("TAVRIN_RIG_USER"), Env("TAVRIN_RIG_PASSWORD"));
    QCOMPARE(channel.state(), QStringLiteral("disconnected"));

    QElapsedTimer timer;
    timer.start();
    const ChannelAnswer connected = channel.call("connect", credentials);
    qInfo("connect took %lld ms", timer.elapsed());
    QCOMPARE(connected.message, QString());
    QCOMPARE(connected.kind, ChannelAnswer::success);
    QCOMPARE(channel.state(), QStringLiteral("connected"));

    QCOMPARE(FirstNameserver(), qEnvironmentVariable("TAVRIN_RIG_INNER"));
    const int lanQueries = QueriesIn(qEnvironmentVariable("TAVRIN_RIG_LAN_DNS_LOG"));
    const int tunnelQueries = QueriesIn(qEnvironmentVariable("TAVRIN_RIG_TUNNEL_DNS_LOG"));
    Capture capture(qEnvironmentVariable("TAVRIN_RIG_WORK") + "/up.pcap");
    QVERIFY(capture.WaitUntilListening());
    timer.restart();
    QVERIFY(PingThroughTunnel());
    qInfo("ping through the tunnel took %lld ms", timer.elapsed());
    const bool reachedOutsideOverIpv6 = PingOutsideOverIpv6();
    SendUdpToTheOuterResolver();
    const QString looked = Lookup();
    capture.Stop();
    // The capture first: it shows what a leak would have sent, whichever way it went.
    QCOMPARE(capture.Packets(kNotTheTunnel), QStringList());
    QVERIFY(!capture.Packets(QStringLiteral("udp port 4500")).isEmpty());
    QVERIFY(!reachedOutsideOverIpv6);
    QCOMPARE(looked, qEnvironmentVariable("TAVRIN_RIG_LOOKUP_INSIDE"));
    QCOMPARE(QueriesIn(qEnvironmentVariable("TAVRIN_RIG_LAN_DNS_LOG")), lanQueries);
    QVERIFY(QueriesIn(qEnvironmentVariable("TAVRIN_RIG_TUNNEL_DNS_LOG")) > tunnelQueries);

    const ChannelAnswer again = channel.call("connect", credentials);
    QCOMPARE(again.code, QStringLiteral("183"));
    QCOMPARE(again.message,
             QStringLiteral("connect/find-existing: A Tavrin VPN connection already exists."));
    QCOMPARE(channel.state(), QStringLiteral("connected"));

    timer.restart();
    const ChannelAnswer disconnected = channel.call("disconnect");
    qInfo("disconnect took %lld ms", timer.elapsed());
    QCOMPARE(disconnected.message, QString());
    QCOMPARE(disconnected.kind, ChannelAnswer::success);
    QCOMPARE(channel.state(), QStringLiteral("disconnected"));
    QString left;
    QVERIFY2(NothingLeft(&left), qPrintable(left));
    QVERIFY(!PingThroughTunnel());
    QVERIFY(PingOutsideOverIpv6());
  }

  // The server ends the tunnel: the driver notices and takes the protection back.
  void aDropTakesTheProtectionBack() {
    TunnelChannelClient channel(
        std::make_shared<tunnel::StrongSwanTunnelDriver>(Settings(Env("TAVRIN_RIG_CA_DIR"))));
    QCOMPARE(channel.call("connect", Credentials()).kind, ChannelAnswer::success);
    QVERIFY(!PingOutsideOverIpv6());

    QVERIFY(TerminateAtTheServer());
    QTest::qWaitFor([this] { return ResolverAndIpv6Path() == before_; }, 10000);
    const QString after = ResolverAndIpv6Path();
    // The comparison below shows only the start of each; the rest is where routes differ.
    if (after != before_) qWarning().noquote() << "before:\n" << before_ << "\nafter:\n" << after;
    QCOMPARE(after, before_);
    QCOMPARE(channel.state(), QStringLiteral("disconnected"));
    QVERIFY(PingOutsideOverIpv6());
    QCOMPARE(channel.call("disconnect").kind, ChannelAnswer::success);
    QString left;
    QVERIFY2(NothingLeft(&left), qPrintable(left));
  }

  // The process that brought the tunnel up is killed. The tunnel lives in the daemon and stays up,
  // and so does its protection; the next process finds it and takes it down with its protection.
  // Should the tunnel drop before that, the daemon takes its DNS server back while the IPv6 block
  // stays until the next hang-up: blocked, never leaked.
  void aKilledProcessLeavesTheTunnelProtected_data() {
    QTest::addColumn<bool>("dropped");
    QTest::newRow("then hung up by the next process") << false;
    QTest::newRow("then dropped, then hung up by the next process") << true;
  }

  void aKilledProcessLeavesTheTunnelProtected() {
    QFETCH(bool, dropped);
    QProcess holder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVRIN_RIG_HOLD_TUNNEL"), QStringLiteral("1"));
    holder.setProcessEnvironment(environment);
    holder.start(QCoreApplication::applicationFilePath(), {});
    QElapsedTimer timer;
    timer.start();
    QByteArray said;
    while (!said.contains("connected\n") && timer.elapsed() < 20000 &&
           holder.state() != QProcess::NotRunning) {
      holder.waitForReadyRead(100);
      said += holder.readAllStandardOutput();
    }
    QVERIFY2(said.contains("connected\n"), said.constData());
    holder.kill();
    QVERIFY(holder.waitForFinished(10000));

    QVERIFY(PingThroughTunnel());
    QVERIFY(!PingOutsideOverIpv6());
    QCOMPARE(FirstNameserver(), qEnvironmentVariable("TAVRIN_RIG_INNER"));
    QCOMPARE(Lookup(), qEnvironmentVariable("TAVRIN_RIG_LOOKUP_INSIDE"));
    if (dropped) {
      QVERIFY(TerminateAtTheServer());
      QTRY_COMPARE_WITH_TIMEOUT(ResolverAndIpv6Path().section(QStringLiteral("--\n"), 0, 0),
                                before_.section(QStringLiteral("--\n"), 0, 0), 10000);
      QVERIFY(!PingOutsideOverIpv6());
    }

    TunnelChannelClient next(
        std::make_shared<tunnel::StrongSwanTunnelDriver>(Settings(Env("TAVRIN_RIG_CA_DIR"))));
    QCOMPARE(next.state(), dropped ? QStringLiteral("disconnected") : QStringLiteral("connected"));
    QCOMPARE(next.call("disconnect").kind, ChannelAnswer::success);
    QTest::qWaitFor([this] { return ResolverAndIpv6Path() == before_; }, 10000);
    const QString after = ResolverAndIpv6Path();
    // The comparison below shows only the start of each; the rest is where routes differ.
    if (after != before_) qWarning().noquote() << "before:\n" << before_ << "\nafter:\n" << after;
    QCOMPARE(after, before_);
    QVERIFY(PingOutsideOverIpv6());
    QString left;
    QVERIFY2(NothingLeft(&left), qPrintable(left));
  }

  void aFailedDialLeavesNothing_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("caFolder");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    const QString server = qEnvironmentVariable("TAVRIN_RIG_SERVER");
    const QString password = qEnvironmentVariable("TAVRIN_RIG_PASSWORD");
    const QString ca = qEnvironmentVariable("TAVRIN_RIG_CA_DIR");
    QTest::newRow("wrong password")
        << server << password + "x" << ca << "691"
        << "connect/initiate: The remote connection was denied because the user name and "
           "password combination you provided is not recognized, or the selected authentication "
           "protocol is not permitted on the remote access server.";
    QTest::newRow("unreachable server")
        << qEnvironmentVariable("TAVRIN_RIG_UNREACHABLE") << password << ca << "1460"
        << "connect/initiate: This operation returned because the timeout period expired.";
    QTest::newRow("server certificate from an unrelated CA")
        << server << password << qEnvironmentVariable("TAVRIN_RIG_OTHER_CA_DIR") << "13801"
        << "connect/initiate: IKE authentication credentials are unacceptable.";
    // The system's CAs are the default; none of them issued the test server's certificate.
    QTest::newRow("server certificate not from a system CA")
        << server << password << ""
        << "13801"
        << "connect/initiate: IKE authentication credentials are unacceptable.";
  }

  void aFailedDialLeavesNothing() {
    // (A failed dial never engaged any protection; cleanup() checks that nothing changed.)
    QFETCH(QString, address);
    QFETCH(QString, password);
    QFETCH(QString, caFolder);
    QFETCH(QString, code);
    QFETCH(QString, message);
    const tunnel::StrongSwanSettings settings = Settings(caFolder.toStdString());
    TunnelChannelClient channel(std::make_shared<tunnel::StrongSwanTunnelDriver>(settings));

    QElapsedTimer timer;
    timer.start();
    const ChannelAnswer answer =
        channel.call("connect",
                     TunnelChannelClient::credentials(address.toStdString(), Env("TAVRIN_RIG_USER"),
                                                      password.toStdString()),
                     30000);
    qInfo("the dial failed after %lld ms", timer.elapsed());
    QCOMPARE(answer.code, code);
    QCOMPARE(answer.message, message);
    // Bounded by the connect limit, plus the clean-up.
    QVERIFY(timer.elapsed() < (settings.connect_limit + settings.command_limit).count());
    QCOMPARE(channel.state(), QStringLiteral("disconnected"));
    QString left;
    QVERIFY2(NothingLeft(&left), qPrintable(left));
  }
};

// With TAVRIN_RIG_HOLD_TUNNEL set: brings the tunnel up, says "connected" and waits to be killed.
int HoldTunnel(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  TunnelChannelClient channel(
      std::make_shared<tunnel::StrongSwanTunnelDriver>(Settings(Env("TAVRIN_RIG_CA_DIR"))));
  const ChannelAnswer answer = channel.call("connect", Credentials());
  if (answer.kind != ChannelAnswer::success) {
    std::printf("failed: %s\n", qPrintable(answer.message));
    return 1;
  }
  std::printf("connected\n");
  std::fflush(stdout);
  return app.exec();
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsSet("TAVRIN_RIG_HOLD_TUNNEL")) return HoldTunnel(argc, argv);
  QCoreApplication app(argc, argv);
  TestStrongSwanTunnel test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_strongswan_tunnel.moc"
