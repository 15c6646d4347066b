// VpnProvider against the Linux tunnel driver (the simulator) over a real messenger: what the user
// is told and what the diagnostics log keeps when the tunnel comes up, fails, hangs, drops, is
// taken down by a sign-out, and survives a restart of the app.
#include <QtTest>

#include "provider_rig.h"
#include "tavrin/tunnel/simulated_tunnel_driver.h"
#include "tavrin/tunnel/tunnel_channel.h"

using namespace tavrin;
using namespace std::chrono_literals;
using S = VPNStatus;
using test::stateLine;

namespace {

struct Rig : test::ProviderRig {
  explicit Rig(const std::string& simulation) {
    tunnel::RegisterIkev2TunnelChannel(&messenger, std::make_shared<tunnel::SimulatedTunnelDriver>(
                                                       tunnel::ParseSimulationConfig(simulation)));
  }

  // The app ends and starts again: the tunnel and the stores stay.
  void restart() {
    settle(50);
    provider.reset();
    vpnService.reset();
    providerLog().clear();
    start();
  }

  static QStringList& providerLog() { return test::providerLog(); }
};

const QStringList kUpAndDown{
    stateLine(S::disconnected, S::connecting), stateLine(S::connecting, S::connected),
    stateLine(S::connected, S::disconnecting), stateLine(S::disconnecting, S::disconnected)};

}  // namespace

class TestVpnProviderTunnel : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { qInstallMessageHandler(test::captureProviderLog); }
  void cleanupTestCase() { qInstallMessageHandler(nullptr); }

  void upForAWhileThenDownByTheButton() {
    Rig rig("dial=50ms,hangup=20ms");
    rig.start();
    test::runTask(rig.provider->connect());
    QTRY_VERIFY(rig.provider->isSessionActive());
    QTRY_COMPARE(rig.requestsTo(Rig::kIntentPath), 1);
    rig.settle(50);  // the first-connection review records are read before the clock moves
    rig.advance(5s);
    QCOMPARE(rig.provider->connectionTime(), 5);
    QCOMPARE(rig.reviews, 1);  // the first connection, still up 2 s later

    test::runTask(rig.provider->disconnect(true));
    rig.settle(30);
    QCOMPARE(rig.provider->status(), S::disconnected);
    QCOMPARE(rig.provider->connectionTime(), 0);
    QCOMPARE(rig.reviews, 1);  // the button's request falls within 30 days of the first
    QVERIFY(rig.noticeHost.messages.isEmpty());
    QCOMPARE(rig.events(), kUpAndDown);
  }

  void aNativeFailureIsOneNotice() {
    Rig rig("dial=20ms,fail=691@connect/dial");
    rig.start();
    test::runTask(rig.provider->connect());
    rig.settle(50);
    rig.advance(10s);
    QCOMPARE(rig.noticeHost.messages,
             QStringList{"VPN connection failed (691): connect/dial: The remote connection was "
                         "denied because the user name and password combination you provided is "
                         "not recognized, or the selected authentication protocol is not "
                         "permitted on the remote access server."});
    QCOMPARE(rig.provider->status(), S::disconnected);
    QCOMPARE(rig.events(), (QStringList{stateLine(S::disconnected, S::connecting),
                                        stateLine(S::connecting, S::disconnected)}));
    QVERIFY(test::providerLog().contains("VPN connect failed in provider: PlatformError(691)"));
  }

  // The dial takes longer than the pending limit (made short here); the hang-up follows it.
  void aPendingDialIsHungUpOnceItReturns() {
    Rig rig("dial=800ms,hangup=20ms");
    VpnProviderTimings timings;
    timings.connectionTimeout = 100ms;
    rig.start(timings);
    QCoro::Task<void> dial = rig.provider->connect();
    QTRY_COMPARE(rig.provider->status(), S::connecting);
    rig.settle(30);
    rig.advance(100ms, 100ms);
    QCOMPARE(rig.noticeHost.messages,
             QStringList{"Windows VPN connection is still pending after 3 minutes."});
    QCOMPARE(rig.provider->status(), S::connecting);  // the hang-up waits for the dial

    test::runTask(std::move(dial));
    QTRY_COMPARE(rig.provider->status(), S::disconnected);
    rig.settle(50);
    QCOMPARE(rig.noticeHost.messages.size(), 1);
    QCOMPARE(rig.events(), kUpAndDown);
    QCOMPARE(rig.reviews, 0);
  }

  // The simulator drops the tunnel once: the count stops, the tunnel comes back by itself on the
  // first redial, and the user is told nothing.
  void aTunnelDroppedWhileUpComesBackQuietly() {
    Rig rig("dial=20ms,drop=100ms*1");
    rig.start();
    test::runTask(rig.provider->connect());
    QTRY_VERIFY(rig.provider->isSessionActive());
    // Polls until one sees the tunnel gone.
    for (int poll = 0; poll < 50; ++poll) {
      rig.settle(20);
      if (rig.provider->isReconnecting()) break;
      rig.advance(2s, 2s);
    }
    QVERIFY(rig.provider->isReconnecting());
    QVERIFY(!rig.provider->isSessionActive());
    QCOMPARE(rig.provider->status(), S::disconnected);
    QCOMPARE(rig.storedStart(), std::nullopt);

    rig.advance(1s, 1s);
    QTRY_COMPARE(rig.provider->status(), S::connected);
    QTRY_VERIFY(!rig.provider->isReconnecting());
    QVERIFY(rig.provider->isSessionActive());
    QVERIFY(rig.noticeHost.messages.isEmpty());
    QCOMPARE(rig.events(), (QStringList{stateLine(S::disconnected, S::connecting),
                                        stateLine(S::connecting, S::connected),
                                        stateLine(S::connected, S::disconnected),
                                        stateLine(S::disconnected, S::connecting),
                                        stateLine(S::connecting, S::connected)}));
  }

  // A server change while up: the hang-up is complete before the new dial starts, so the log
  // holds one line per real change and the user is told nothing.
  void aServerChangeWhileUpIsOneCleanSwitch() {
    Rig rig("dial=50ms,hangup=20ms");
    rig.start();
    test::runTask(rig.provider->connect());
    QTRY_VERIFY(rig.provider->isSessionActive());
    test::runTask(rig.provider->changeServer(rig.serverB));
    QTRY_COMPARE(rig.provider->status(), S::connected);
    rig.settle(50);
    rig.advance(10s);
    QCOMPARE(rig.provider->status(), S::connected);
    QVERIFY(rig.provider->isSessionActive());
    QVERIFY(rig.noticeHost.messages.isEmpty());
    QCOMPARE(rig.events(), kUpAndDown + QStringList({stateLine(S::disconnected, S::connecting),
                                                     stateLine(S::connecting, S::connected)}));
  }

  void signingOutTakesTheTunnelDown() {
    Rig rig("dial=20ms,hangup=20ms");
    rig.start();
    test::runTask(rig.provider->connect());
    QTRY_VERIFY(rig.provider->isSessionActive());
    rig.user.setAuthorized(false);
    QTRY_COMPARE(rig.provider->status(), S::disconnected);
    rig.settle(30);
    QCOMPARE(rig.events(), (QStringList{stateLine(S::disconnected, S::connecting),
                                        stateLine(S::connecting, S::connected),
                                        "VPN disconnect requested: no authorized session",
                                        stateLine(S::connected, S::disconnecting),
                                        stateLine(S::disconnecting, S::disconnected)}));
    QVERIFY(rig.noticeHost.messages.isEmpty());
  }

  void aRestartKeepsCountingWhileTheTunnelStaysUp() {
    Rig rig("dial=20ms,hangup=20ms");
    rig.start();
    test::runTask(rig.provider->connect());
    QTRY_VERIFY(rig.provider->isSessionActive());
    rig.advance(10s);

    rig.restart();
    QCOMPARE(rig.provider->status(), S::connected);
    QVERIFY(rig.provider->isSessionActive());
    QCOMPARE(rig.provider->connectionTime(), 10);
    rig.advance(2s);
    QCOMPARE(rig.provider->connectionTime(), 12);

    test::runTask(rig.provider->disconnect());
    rig.restart();
    QCOMPARE(rig.provider->status(), S::disconnected);
    QCOMPARE(rig.provider->connectionTime(), 0);
    QCOMPARE(rig.storedStart(), std::nullopt);
    QCOMPARE(rig.events(), (QStringList{stateLine(S::disconnected, S::connecting),
                                        stateLine(S::connecting, S::connected),
                                        stateLine(S::disconnected, S::connected),
                                        stateLine(S::connected, S::disconnecting),
                                        stateLine(S::disconnecting, S::disconnected)}));
  }
};

QTEST_MAIN(TestVpnProviderTunnel)
#include "tst_vpn_provider_tunnel.moc"
