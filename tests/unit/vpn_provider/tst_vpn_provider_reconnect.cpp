// VpnProvider bringing back a tunnel that went down without the user's say, over a scripted host
// end of the tunnel channel and a fake clock: the schedule of attempts, giving up, everything that
// cancels a round, flapping, and waiting for a network.
#include <QtTest>
#include <algorithm>

#include "fake_tunnel.h"
#include "provider_rig.h"

using namespace tavrin;
using namespace std::chrono_literals;
using engine::EncodableValue;
using S = VPNStatus;

namespace {

// Without a translator the notice is its key.
const QString kGaveUpNotice = QStringLiteral("reconnect_failed");

class FakeReachability final : public NetworkReachability {
 public:
  bool isOnline() const override { return online; }
  Subscription onChange(std::function<void(bool)> listener) override {
    _listener = std::move(listener);
    return Subscription([this] { _listener = nullptr; });
  }
  void set(bool value) {
    online = value;
    if (_listener) _listener(value);
  }
  bool online = true;

 private:
  std::function<void(bool)> _listener;
};

struct Rig : test::ProviderRig {
  explicit Rig(const char* tunnelState = "disconnected") {
    tunnel.state = EncodableValue(tunnelState);
  }

  // Connects through the user's button and lets the tunnel run for `upFor`.
  void connectAndRun(std::chrono::milliseconds upFor = 10s) {
    test::runTask(provider->connect());
    QTRY_VERIFY(provider->isSessionActive());
    advance(upFor);
  }

  // The system takes the tunnel down; the next poll sees it.
  void dropTunnel() {
    tunnel.state = EncodableValue("disconnected");
    for (int poll = 0; poll < 3 && !provider->isReconnecting(); ++poll) {
      advance(2s, 2s);
      settle(20);
    }
    QVERIFY(provider->isReconnecting());
  }

  // The offsets from now at which dials reach the tunnel within `span`, read every `step`.
  QList<qint64> dialTimes(std::chrono::milliseconds span, std::chrono::milliseconds step = 100ms) {
    QList<qint64> times;
    const qint64 start = clock.millisecondsSinceEpoch();
    int dials = tunnel.count("connect");
    for (auto done = 0ms; done < span; done += step) {
      clock.advance(step);
      drain();
      for (; dials < tunnel.count("connect"); ++dials) {
        times << clock.millisecondsSinceEpoch() - start;
      }
    }
    return times;
  }

  // Runs the event loop until what the last clock step started has played out: a fixed number
  // of passes rather than a real-time span, so a slow machine sees the same schedule.
  static void drain() {
    for (int pass = 0; pass < 50; ++pass) QCoreApplication::processEvents();
  }

  void refuseDials(int count) {
    for (int i = 0; i < count; ++i) tunnel.failures["connect"].push_back({"809", "connect/dial"});
  }

  test::FakeTunnel tunnel{&messenger};
};

QCoro::Task<void> choose(Rig& rig, QString action) {
  if (action == "disconnect") co_await rig.provider->disconnect(true);
  if (action == "switch") co_await rig.provider->changeServer(rig.serverB);
  if (action == "signout") rig.user.setAuthorized(false);
}

}  // namespace

class TestVpnProviderReconnect : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { qInstallMessageHandler(test::captureProviderLog); }
  void cleanupTestCase() { qInstallMessageHandler(nullptr); }

  // Four refused redials spaced 1, 2, 4 and 8 s apart, the fifth 16 s later succeeds; nothing
  // counts while the tunnel is down and the count goes on from where it stopped.
  void aDropIsRepairedOnTheBackoffSchedule() {
    Rig rig;
    rig.start();
    rig.connectAndRun(10s);
    rig.refuseDials(4);
    rig.dropTunnel();
    QCOMPARE(rig.provider->status(), S::disconnected);
    QVERIFY(!rig.provider->isSessionActive());
    QVERIFY(!rig.provider->isWaitingForNetwork());

    QCOMPARE(rig.dialTimes(40s), (QList<qint64>{1000, 3000, 7000, 15000, 31000}));
    QTRY_COMPARE(rig.provider->status(), S::connected);
    QVERIFY(!rig.provider->isReconnecting());
    QVERIFY(rig.provider->isSessionActive());
    // The poll two seconds after the ten seen up noticed the drop: the count went on from 12 when
    // the tunnel came back 31 s later, and has run for the nine seconds since.
    QCOMPARE(rig.provider->connectionTime(), 21);
    rig.advance(3s);
    QCOMPARE(rig.provider->connectionTime(), 24);
    QVERIFY(rig.noticeHost.messages.isEmpty());
    // The statuses are the tunnel's own, with their lines: one round trip per attempt.
    QCOMPARE(rig.events().count(test::stateLine(S::disconnected, S::connecting)), 6);
  }

  // Every redial refused: the round stops when the next wait would pass five minutes, with one
  // notice, and dials nothing more.
  void aRoundGivesUpAfterFiveMinutesWithOneNotice() {
    Rig rig;
    rig.start();
    rig.connectAndRun();
    rig.refuseDials(100);
    rig.dropTunnel();
    const QList<qint64> expected{1000,   3000,   7000,   15000,  31000,  61000, 91000,
                                 121000, 151000, 181000, 211000, 241000, 271000};
    QCOMPARE(rig.dialTimes(301s, 1s), expected);
    QVERIFY(!rig.provider->isReconnecting());
    QCOMPARE(rig.provider->status(), S::disconnected);
    QCOMPARE(rig.noticeHost.messages, QStringList{kGaveUpNotice});
    rig.advance(10min, 10s);
    QCOMPARE(rig.tunnel.count("connect"), 1 + expected.size());
    QCOMPARE(rig.noticeHost.messages, QStringList{kGaveUpNotice});
  }

  // The user's Disconnect, a server switch and a sign-out each end the round at once, whether it
  // waits for its next attempt or an attempt is under way; a redial that would never end is cut
  // short by the hang-up instead of holding it up.
  void theUsersChoiceEndsTheRound_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("duringAttempt");
    QTest::addColumn<int>("laterDials");
    QTest::addColumn<qint64>("serverId");
    QTest::newRow("disconnect while waiting") << "disconnect" << false << 0 << qint64(7);
    QTest::newRow("disconnect during an attempt") << "disconnect" << true << 0 << qint64(7);
    QTest::newRow("server switch while waiting") << "switch" << false << 1 << qint64(9);
    QTest::newRow("server switch during an attempt") << "switch" << true << 1 << qint64(9);
    QTest::newRow("sign-out while waiting") << "signout" << false << 0 << qint64(7);
    QTest::newRow("sign-out during an attempt") << "signout" << true << 0 << qint64(7);
  }

  void theUsersChoiceEndsTheRound() {
    QFETCH(QString, action);
    QFETCH(bool, duringAttempt);
    QFETCH(int, laterDials);
    QFETCH(qint64, serverId);
    Rig rig;
    rig.start();
    rig.connectAndRun();
    rig.dropTunnel();
    if (duringAttempt) {
      rig.tunnel.hold["connect"] = true;
      rig.advance(1s, 100ms);
      QTRY_COMPARE(rig.tunnel.held("connect"), 1);
      rig.tunnel.hold["connect"] = false;
      rig.tunnel.hangUpEndsHeldDial = true;
    }
    const int dialsBefore = rig.tunnel.count("connect") + (duringAttempt ? -1 : 0);

    QCoro::Task<void> running = choose(rig, action);
    // At once, before any hang-up or dial has been answered.
    QVERIFY(!rig.provider->isReconnecting());
    test::runTask(std::move(running));
    QTRY_COMPARE(rig.tunnel.held("connect"), 0);
    rig.advance(10min, 1s);
    QVERIFY(!rig.provider->isReconnecting());
    QCOMPARE(rig.tunnel.count("connect") - dialsBefore - (duringAttempt ? 1 : 0), laterDials);
    QCOMPARE(rig.provider->status(), laterDials > 0 ? S::connected : S::disconnected);
    QCOMPARE(rig.provider->server()->id, serverId);
    QVERIFY(rig.noticeHost.messages.isEmpty());
  }

  // Down, up, down within seconds: the second drop continues the first round (its next wait is
  // 2 s, not 1 s again), and no two attempts ever overlap.
  void aFlappingTunnelKeepsOneRound() {
    Rig rig;
    rig.start();
    rig.connectAndRun();
    rig.dropTunnel();
    QCOMPARE(rig.dialTimes(1500ms), QList<qint64>{1000});
    QTRY_COMPARE(rig.provider->status(), S::connected);
    QVERIFY(!rig.provider->isReconnecting());
    rig.advance(2s);
    rig.dropTunnel();
    QCOMPARE(rig.dialTimes(3s), QList<qint64>{2000});
    QTRY_COMPARE(rig.provider->status(), S::connected);

    // Up for longer than the flapping window: a later drop starts afresh at 1 s.
    rig.advance(40s);
    rig.dropTunnel();
    QCOMPARE(rig.dialTimes(1500ms), QList<qint64>{1000});
    QVERIFY(rig.noticeHost.messages.isEmpty());
  }

  // The tunnel read as gone while an attempt still dials: the attempt's failure is the only step,
  // so exactly one next attempt follows, after the next wait.
  void aDropDuringAnAttemptIsThatAttemptsFailure() {
    Rig rig;
    rig.start();
    rig.connectAndRun();
    rig.dropTunnel();
    rig.tunnel.hold["connect"] = true;
    rig.advance(1s, 100ms);
    QTRY_COMPARE(rig.tunnel.held("connect"), 1);
    rig.tunnel.hold["connect"] = false;
    rig.tunnel.state = EncodableValue("connecting");
    rig.advance(2s, 2s);
    rig.tunnel.state = EncodableValue("disconnected");
    rig.advance(2s, 2s);
    QTRY_COMPARE(rig.provider->status(), S::disconnected);
    QVERIFY(rig.provider->isReconnecting());
    rig.tunnel.fail("connect", {"628", "connect/dial"});
    Rig::drain();
    QCOMPARE(rig.dialTimes(3s), QList<qint64>{2000});
    QTRY_COMPARE(rig.provider->status(), S::connected);
    QVERIFY(!rig.provider->isReconnecting());
    QVERIFY(rig.noticeHost.messages.isEmpty());
  }

  // No network: nothing is dialed and nothing given up however long it lasts; its return starts a
  // round afresh.
  void withoutANetworkTheRoundWaits() {
    Rig rig;
    rig.start();
    auto reachability = std::make_shared<FakeReachability>();
    rig.provider->setReachability(reachability);
    rig.connectAndRun();
    const int changes = rig.changes;
    reachability->set(false);
    rig.dropTunnel();
    QVERIFY(rig.provider->isWaitingForNetwork());
    QVERIFY(rig.changes > changes);
    QCOMPARE(rig.dialTimes(20min, 10s), QList<qint64>{});
    QVERIFY(rig.provider->isReconnecting());
    QVERIFY(rig.noticeHost.messages.isEmpty());

    reachability->set(true);
    QVERIFY(!rig.provider->isWaitingForNetwork());
    QCOMPARE(rig.dialTimes(1500ms), QList<qint64>{1000});
    QTRY_COMPARE(rig.provider->status(), S::connected);
    QVERIFY(!rig.provider->isReconnecting());

    // Losing the network mid-round parks the next attempt instead of spending it.
    rig.advance(40s);
    rig.refuseDials(1);
    rig.dropTunnel();
    QCOMPARE(rig.dialTimes(1500ms), QList<qint64>{1000});
    reachability->set(false);
    QCOMPARE(rig.dialTimes(5min, 10s), QList<qint64>{});
    QVERIFY(rig.provider->isWaitingForNetwork());
  }

  // The host's word over the power channel: before sleep the wanted tunnel goes down cleanly, and
  // only then is "suspend" answered; nothing redials while asleep; on "resume" it comes back once
  // there is a network, unless the user disconnected meanwhile.
  void aTunnelTakenDownForSleepComesBackOnWaking_data() {
    QTest::addColumn<bool>("onlineOnWaking");
    QTest::addColumn<bool>("userDisconnects");
    QTest::newRow("network there") << true << false;
    QTest::newRow("network comes later") << false << false;
    QTest::newRow("disconnected while asleep") << true << true;
  }

  void aTunnelTakenDownForSleepComesBackOnWaking() {
    QFETCH(bool, onlineOnWaking);
    QFETCH(bool, userDisconnects);
    Rig rig;
    rig.start();
    auto reachability = std::make_shared<FakeReachability>();
    rig.provider->setReachability(reachability);
    rig.provider->setSleepWatcher(createChannelSleepWatcher(&rig.appEnd));
    engine::MethodChannel host(&rig.messenger, "tavrin_vpn/power");
    rig.connectAndRun(10s);
    rig.tunnel.hold["disconnect"] = true;
    bool suspendAnswered = false;
    host.InvokeMethod(
        "suspend", EncodableValue(),
        std::make_unique<engine::MethodResultFunctions>(
            [&](const EncodableValue&) { suspendAnswered = true; }, nullptr, nullptr));
    QTRY_COMPARE(rig.tunnel.held("disconnect"), 1);
    rig.settle(30);
    QVERIFY(!suspendAnswered);
    rig.tunnel.hold["disconnect"] = false;
    rig.tunnel.release("disconnect");
    QTRY_VERIFY(suspendAnswered);
    QCOMPARE(rig.provider->status(), S::disconnected);
    QVERIFY(!rig.provider->isReconnecting());
    QCOMPARE(rig.dialTimes(10min, 10s), QList<qint64>{});
    if (userDisconnects) test::runTask(rig.provider->disconnect(true));

    reachability->set(onlineOnWaking);
    host.InvokeMethod("resume", EncodableValue());
    rig.settle(30);
    if (userDisconnects) {
      QVERIFY(!rig.provider->isReconnecting());
      QCOMPARE(rig.dialTimes(1min, 1s), QList<qint64>{});
      return;
    }
    QVERIFY(rig.provider->isReconnecting());
    QCOMPARE(rig.provider->isWaitingForNetwork(), !onlineOnWaking);
    if (!onlineOnWaking) {
      QCOMPARE(rig.dialTimes(1min, 1s), QList<qint64>{});
      reachability->set(true);
    }
    QCOMPARE(rig.dialTimes(1500ms), QList<qint64>{1000});
    QTRY_COMPARE(rig.provider->status(), S::connected);
    // The count stopped for the sleep and goes on from the ten seconds before it.
    QCOMPARE(rig.provider->connectionTime(), 10);
    QVERIFY(rig.noticeHost.messages.isEmpty());
  }

  // A tunnel found up at start-up was wanted by the previous run: a drop is repaired.
  void aTunnelFoundUpAtStartUpIsWatched() {
    Rig rig("connected");
    test::runTask(rig.preferences->setVPNStartTime(rig.clock.now().addSecs(-125)));
    rig.start();
    QCOMPARE(rig.provider->connectionTime(), 125);
    rig.dropTunnel();
    QCOMPARE(rig.dialTimes(1500ms), QList<qint64>{1000});
    QTRY_COMPARE(rig.provider->status(), S::connected);
    QVERIFY(rig.provider->connectionTime() >= 125);
    QVERIFY(rig.provider->connectionTime() <= 128);
    QCOMPARE(rig.tunnel.connectArguments.size(), size_t{1});
    const auto& dialed = rig.tunnel.connectArguments[0].As<engine::EncodableMap>();
    const auto address = std::find_if(dialed.begin(), dialed.end(), [](const auto& entry) {
      return entry.first == EncodableValue("address");
    });
    QVERIFY(address != dialed.end());
    QCOMPARE(address->second, EncodableValue("a.vpn.example.net"));
  }

  // A dial of the user's own that fails is reported, not repaired.
  void aFailedConnectOfTheUsersIsNotRetried() {
    Rig rig;
    rig.start();
    rig.refuseDials(1);
    test::runTask(rig.provider->connect());
    QCOMPARE(rig.noticeHost.messages.size(), 1);
    QVERIFY(!rig.provider->isReconnecting());
    QCOMPARE(rig.dialTimes(10s), QList<qint64>{});
  }
};

QTEST_MAIN(TestVpnProviderReconnect)
#include "tst_vpn_provider_reconnect.moc"
