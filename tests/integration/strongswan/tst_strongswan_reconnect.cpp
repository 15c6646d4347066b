// The app's side whole (VpnProvider, the VPN service and its backend client on the tunnel channel)
// over the strongSwan driver, against the rig's real responder: when the responder's daemon dies
// without a word, dead-peer detection ends the tunnel and the app shows "Reconnecting" within its
// time; once the daemon is back, the tunnel comes back by itself. strongswan_rig.sh builds the
// rig (with the package's strongSwan setting in the client's daemon) and runs this inside it.
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>
#include <functional>

#include "provider_rig.h"
#include "tavrin/tunnel/strongswan_tunnel_driver.h"
#include "tavrin/tunnel/tunnel_channel.h"

using namespace tavrin;
using namespace std::chrono_literals;
using S = VPNStatus;

namespace {

// The connection's dead-peer detection delay, and how long the package's retransmission setting
// lets an unanswered check go on (2 + 2.8 + 3.9 + 5.5 s). A poll and a busy machine get the rest.
constexpr std::chrono::milliseconds kDpdDelay = 10s;
constexpr std::chrono::milliseconds kGiveUp = 14300ms;
constexpr std::chrono::milliseconds kMargin = 6s;

std::string Env(const char* name) { return qEnvironmentVariable(name).toStdString(); }

bool ServerControl(const QString& what) {
  QProcess control;
  control.setProcessChannelMode(QProcess::ForwardedChannels);
  control.start(QStringLiteral("bash"), {qEnvironmentVariable("TAVRIN_RIG_SERVER_CONTROL"), what});
  return control.waitForFinished(40000) && control.exitStatus() == QProcess::NormalExit &&
         control.exitCode() == 0;
}

struct Rig : test::ProviderRig {
  Rig() {
    tunnel::StrongSwanSettings settings;
    settings.socket_path = Env("TAVRIN_RIG_CLIENT_VICI");
    settings.ca_folder = Env("TAVRIN_RIG_CA_DIR");
    settings.connect_limit = 4s;
    settings.hangup_limit = 10s;
    settings.command_limit = 5s;
    // The namespaces share the machine's system bus; see tst_strongswan_tunnel.
    settings.dns = nullptr;
    tunnel::RegisterIkev2TunnelChannel(&messenger,
                                       std::make_shared<tunnel::StrongSwanTunnelDriver>(settings));
    ServerModel server = test::makeServer(7, qEnvironmentVariable("TAVRIN_RIG_SERVER"));
    server.username = qEnvironmentVariable("TAVRIN_RIG_USER");
    server.password = qEnvironmentVariable("TAVRIN_RIG_PASSWORD");
    secure.values["server_v3"] = test::compactJson(server);
  }

  // The daemons live in real time. The app's clock moves on 1 s every 250 ms meanwhile, so that
  // its 2-s polls and its redials keep up with them; false if `done` is not true within `limit`
  // of real time.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
      if (timer.elapsed() > limit.count()) return false;
      settle(250);
      advance(1s);
    }
    return true;
  }
};

}  // namespace

class TestStrongSwanReconnect : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (qEnvironmentVariableIsEmpty("TAVRIN_RIG_SERVER_CONTROL")) {
      QSKIP("runs inside strongswan_rig.sh, which builds the namespaces and daemons");
    }
  }

  void aServerThatDiesIsNoticedAndTheTunnelComesBackByItself() {
    Rig rig;
    rig.start();
    test::runTask(rig.provider->connect());
    QVERIFY(rig.runUntil([&rig] { return rig.provider->isSessionActive(); }, 15s));
    QCOMPARE(rig.provider->status(), S::connected);

    QVERIFY(ServerControl(QStringLiteral("stop")));
    QElapsedTimer sinceDeath;
    sinceDeath.start();
    const bool noticed = rig.runUntil([&rig] { return rig.provider->isReconnecting(); },
                                      kDpdDelay + kGiveUp + kMargin);
    qInfo("the silent server was noticed after %lld ms", sinceDeath.elapsed());
    QVERIFY(noticed);
    QVERIFY(!rig.provider->isSessionActive());

    QVERIFY(ServerControl(QStringLiteral("start")));
    QElapsedTimer sinceBack;
    sinceBack.start();
    // The next redials on the schedule (1, 2, 4, 8 s of the app's clock); one that was under way
    // while the server came back fails within the driver's connect limit.
    QVERIFY(rig.runUntil(
        [&rig] { return rig.provider->isSessionActive() && !rig.provider->isReconnecting(); },
        30s));
    qInfo("the tunnel was back %lld ms after the server", sinceBack.elapsed());
    QCOMPARE(rig.provider->status(), S::connected);
    // A drop that mends itself tells the user nothing.
    QCOMPARE(rig.noticeHost.messages, QStringList());

    test::runTask(rig.provider->disconnect(true));
    QVERIFY(rig.runUntil([&rig] { return rig.provider->status() == S::disconnected; }, 15s));
    QVERIFY(!rig.provider->isReconnecting());
  }
};

QTEST_MAIN(TestStrongSwanReconnect)
#include "tst_strongswan_reconnect.moc"
