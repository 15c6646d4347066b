// The strongSwan driver over the tunnel channel against a real IKEv2 responder: a charon in
// another network namespace with a certificate, an EAP-MSCHAPv2 user and an address pool, reached
// through an initiator charon that the driver configures. strongswan_rig.sh builds the rig and
// runs this inside it.
#include <QElapsedTimer>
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

bool PingThroughTunnel() {
  QProcess ping;
  ping.start(QStringLiteral("timeout"),
             {QStringLiteral("10"), QStringLiteral("ip"), QStringLiteral("netns"),
              QStringLiteral("exec"), qEnvironmentVariable("TAVRIN_RIG_CLIENT_NS"),
              QStringLiteral("ping"), QStringLiteral("-c"), QStringLiteral("1"),
              QStringLiteral("-W"), QStringLiteral("3"), qEnvironmentVariable("TAVRIN_RIG_INNER")});
  return ping.waitForFinished(15000) && ping.exitStatus() == QProcess::NormalExit &&
         ping.exitCode() == 0;
}

tunnel::StrongSwanSettings Settings(const std::string& ca_folder) {
  tunnel::StrongSwanSettings settings;
  settings.socket_path = Env("TAVRIN_RIG_CLIENT_VICI");
  settings.ca_folder = ca_folder;
  settings.connect_limit = std::chrono::seconds(4);
  settings.hangup_limit = std::chrono::seconds(10);
  settings.command_limit = std::chrono::seconds(5);
  return settings;
}

}  // namespace

class TestStrongSwanTunnel : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (qEnvironmentVariableIsEmpty("TAVRIN_RIG_CLIENT_VICI")) {
      QSKIP("runs inside strongswan_rig.sh, which builds the namespaces and daemons");
    }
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

    timer.restart();
    QVERIFY(PingThroughTunnel());
    qInfo("ping through the tunnel took %lld ms", timer.elapsed());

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

QTEST_GUILESS_MAIN(TestStrongSwanTunnel)
#include "tst_strongswan_tunnel.moc"
