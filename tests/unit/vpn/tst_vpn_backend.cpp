// The tunnel backend client against a scripted host end of the channel on a
// real messenger, linked to the app's end as the engine links them.
#include <QtTest>
#include <exception>
#include <memory>
#include <vector>

#include "core/async/spawn.h"
#include "core/services/vpn/vpn_backend.h"
#include "core/utils/errors.h"
#include "core/utils/fake_clock.h"
#include "fake_tunnel.h"
#include "task_runner.h"

using namespace tavrin;
using engine::EncodableMap;
using engine::EncodableValue;
using std::chrono::milliseconds;

Q_DECLARE_METATYPE(tavrin::engine::EncodableValue)
Q_DECLARE_METATYPE(tavrin::VpnBackendState)

namespace tavrin {
char *toString(VpnBackendState state) { return qstrdup(qPrintable(toText(state))); }
}  // namespace tavrin

namespace {

// The backend, its channel's host end and a record of what it published.
struct Fixture {
  Fixture() : backend(clock, &appEnd) {
    subscription = backend.states().listen([this](VpnBackendState s) { published.push_back(s); });
  }

  // Lets calls in flight and deliveries finish.
  void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  // Moves time on by one poll period and waits for that poll's read to be
  // answered.
  void poll() {
    const int before = tunnel.count("state");
    clock.advance(std::chrono::seconds(2));
    QTRY_COMPARE(tunnel.count("state"), before + 1);
    settle();
  }

  FakeClock clock;
  engine::QtBinaryMessenger messenger;
  test::AppEnd appEnd{messenger};
  test::FakeTunnel tunnel{&messenger};
  WindowsVpnBackend backend;
  std::vector<VpnBackendState> published;
  Subscription subscription;
};

using States = std::vector<VpnBackendState>;

}  // namespace

class TestVpnBackend : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { setUnhandledErrorHandler(nullptr); }

  void answersMapToStates_data() {
    QTest::addColumn<EncodableValue>("answer");
    QTest::addColumn<VpnBackendState>("state");
    QTest::newRow("connected") << EncodableValue("connected") << VpnBackendState::connected;
    QTest::newRow("connecting") << EncodableValue("connecting") << VpnBackendState::connecting;
    QTest::newRow("disconnecting")
        << EncodableValue("disconnecting") << VpnBackendState::disconnecting;
    QTest::newRow("disconnected") << EncodableValue("disconnected")
                                  << VpnBackendState::disconnected;
    QTest::newRow("unknown") << EncodableValue("paused") << VpnBackendState::disconnected;
    QTest::newRow("other case") << EncodableValue("Connected") << VpnBackendState::disconnected;
    QTest::newRow("no value") << EncodableValue() << VpnBackendState::disconnected;
    QTest::newRow("number") << EncodableValue(int32_t{1}) << VpnBackendState::disconnected;
  }

  // The first read is published whatever it is, also "disconnected".
  void answersMapToStates() {
    QFETCH(EncodableValue, answer);
    QFETCH(VpnBackendState, state);
    Fixture f;
    f.tunnel.state = answer;
    QCOMPARE(test::runTask(f.backend.initialize()), state);
    QVERIFY(f.published.empty());  // delivered in a later turn, never inside the call
    f.settle();
    QCOMPARE(f.published, States{state});
  }

  void pollingPublishesOnlyChanges() {
    Fixture f;
    test::runTask(f.backend.initialize());
    f.clock.advance(milliseconds(1999));
    f.settle();
    QCOMPARE(f.tunnel.count("state"), 1);

    f.poll();
    f.poll();
    f.tunnel.state = EncodableValue("connected");
    f.poll();
    f.poll();
    f.tunnel.state = EncodableValue("disconnected");
    f.poll();
    QCOMPARE(f.tunnel.count("state"), 6);
    QCOMPARE(f.published, (States{VpnBackendState::disconnected, VpnBackendState::connected,
                                  VpnBackendState::disconnected}));
  }

  void aFailedPollIsSilent() {
    Fixture f;
    std::vector<std::exception_ptr> unhandled;
    setUnhandledErrorHandler([&](std::exception_ptr e) { unhandled.push_back(e); });
    test::runTask(f.backend.initialize());
    f.tunnel.state = EncodableValue("connected");
    f.tunnel.failures["state"] = {{"1460", "state/query: timed out"}};
    f.poll();
    QCOMPARE(f.published, States{VpnBackendState::disconnected});
    QVERIFY(unhandled.empty());
    f.poll();
    QCOMPARE(f.published, (States{VpnBackendState::disconnected, VpnBackendState::connected}));
  }

  // The host's "stateChanged" is read at once: the change is published with the
  // clock standing still, long before the next poll.
  void aPushFromTheHostIsReadWithoutWaitingForThePoll() {
    Fixture f;
    f.tunnel.state = EncodableValue("connected");
    test::runTask(f.backend.initialize());
    f.tunnel.state = EncodableValue("disconnected");
    std::string answered;
    f.tunnel.pushStateChanged(&answered);
    QTRY_COMPARE(f.published, (States{VpnBackendState::connected, VpnBackendState::disconnected}));
    QCOMPARE(answered, std::string("success"));
    QCOMPARE(f.tunnel.count("state"), 2);
    QCOMPARE(f.clock.pendingTimers(), 1);  // the poll stays, as the fallback

    // The poll still sees what no push announced.
    f.tunnel.state = EncodableValue("connected");
    f.poll();
    QCOMPARE(f.published.back(), VpnBackendState::connected);
  }

  // A burst of pushes while a read is under way asks for one more read after it, never a read
  // of its own per push; that last read sees the state the burst announced.
  void aBurstOfPushesIsOneReadUnderWayAndOneAfter() {
    Fixture f;
    test::runTask(f.backend.initialize());
    f.tunnel.hold["state"] = true;
    f.tunnel.state = EncodableValue("connecting");
    f.tunnel.pushStateChanged();
    QTRY_COMPARE(f.tunnel.held("state"), 1);
    f.tunnel.state = EncodableValue("connected");
    for (int i = 0; i < 5; ++i) f.tunnel.pushStateChanged();
    f.settle();
    QCOMPARE(f.tunnel.held("state"), 1);
    f.tunnel.release("state");
    QTRY_COMPARE(f.tunnel.held("state"), 1);  // the one read after the burst
    f.tunnel.release("state");
    f.settle();
    QCOMPARE(f.tunnel.count("state"), 3);
    QCOMPARE(f.published, (States{VpnBackendState::disconnected, VpnBackendState::connected}));

    // Once quiet, the next push reads again.
    f.tunnel.state = EncodableValue("disconnected");
    f.tunnel.pushStateChanged();
    QTRY_COMPARE(f.tunnel.held("state"), 1);
    f.tunnel.release("state");
    QTRY_COMPARE(f.published.back(), VpnBackendState::disconnected);
  }

  // A pushed read that fails is as silent as a failed poll, and the next push reads again.
  void aFailedPushedReadIsSilent() {
    Fixture f;
    std::vector<std::exception_ptr> unhandled;
    setUnhandledErrorHandler([&](std::exception_ptr e) { unhandled.push_back(e); });
    test::runTask(f.backend.initialize());
    f.tunnel.state = EncodableValue("connected");
    f.tunnel.failures["state"] = {{"1460", "state/query: timed out"}};
    f.tunnel.pushStateChanged();
    QTRY_COMPARE(f.tunnel.count("state"), 2);
    f.settle();
    QCOMPARE(f.published, States{VpnBackendState::disconnected});
    f.tunnel.pushStateChanged();
    QTRY_COMPARE(f.published, (States{VpnBackendState::disconnected, VpnBackendState::connected}));
    QVERIFY(unhandled.empty());
  }

  // Before initialize and after dispose nobody listens: the host's call gets the empty answer
  // and starts no read. Other calls from the host are not the backend's.
  void onlyAnInitializedBackendListens() {
    Fixture f;
    std::string answered;
    f.tunnel.pushStateChanged(&answered);
    QTRY_COMPARE(answered, std::string("not implemented"));
    QCOMPARE(f.tunnel.count("state"), 0);

    test::runTask(f.backend.initialize());
    std::string other;
    engine::MethodChannel(&f.messenger, WindowsVpnBackend::kChannelName)
        .InvokeMethod("suspend", EncodableValue(),
                      std::make_unique<engine::MethodResultFunctions>(
                          nullptr, nullptr, [&other] { other = "not implemented"; }));
    QTRY_COMPARE(other, std::string("not implemented"));

    f.backend.dispose();
    answered.clear();
    f.tunnel.pushStateChanged(&answered);
    QTRY_COMPARE(answered, std::string("not implemented"));
    f.settle();
    QCOMPARE(f.tunnel.count("state"), 1);
    QVERIFY(f.published.size() == 1);
  }

  void connectSendsTheServerAndEndsConnected() {
    Fixture f;
    test::runTask(f.backend.initialize());
    test::runTask(f.backend.connect(QStringLiteral("vpn.example.net"), QStringLiteral("alice"),
                                    QStringLiteral("pässword")));
    QCOMPARE(f.tunnel.calls, (QStringList{"state", "connect", "state"}));
    QCOMPARE(f.tunnel.connectArguments.at(0),
             EncodableValue(EncodableMap{{"address", "vpn.example.net"},
                                         {"username", "alice"},
                                         {"password", "p\xC3\xA4ssword"}}));
    f.settle();
    QCOMPARE(f.published, (States{VpnBackendState::disconnected, VpnBackendState::connected}));
  }

  void connectFailsWhenTheTunnelIsNotUp_data() {
    QTest::addColumn<EncodableValue>("after");
    QTest::addColumn<QString>("message");
    QTest::newRow("still connecting")
        << EncodableValue("connecting")
        << "connect/state: Windows reported VpnBackendState.connecting "
           "immediately after dialing.";
    QTest::newRow("dropped at once")
        << EncodableValue("disconnected")
        << "connect/state: Windows reported VpnBackendState.disconnected "
           "immediately after "
           "dialing.";
  }

  void connectFailsWhenTheTunnelIsNotUp() {
    QFETCH(EncodableValue, after);
    QFETCH(QString, message);
    Fixture f;
    f.tunnel.stateAfterConnect = after;
    try {
      test::runTask(f.backend.connect("vpn", "alice", "secret"));
      QFAIL("connect succeeded");
    } catch (const PlatformError &error) {
      QCOMPARE(error.code(), QStringLiteral("state"));
      QCOMPARE(error.message(), message);
    }
  }

  void connectPassesTheNativeErrorOnUnchanged() {
    Fixture f;
    f.tunnel.failures["connect"] = {{"691", "connect/dial: denied"}};
    try {
      test::runTask(f.backend.connect("vpn", "alice", "wrong"));
      QFAIL("connect succeeded");
    } catch (const PlatformError &error) {
      QCOMPARE(error.code(), QStringLiteral("691"));
      QCOMPARE(error.message(), QStringLiteral("connect/dial: denied"));
    }
    QCOMPARE(f.tunnel.calls, QStringList{"connect"});
  }

  void disconnectReadsTheStateAgain() {
    Fixture f;
    f.tunnel.state = EncodableValue("connected");
    test::runTask(f.backend.initialize());
    test::runTask(f.backend.disconnect());
    QCOMPARE(f.tunnel.calls, (QStringList{"state", "disconnect", "state"}));
    f.settle();
    QCOMPARE(f.published, (States{VpnBackendState::connected, VpnBackendState::disconnected}));
  }

  void aFailedReadLeavesTheLastStateAlone() {
    Fixture f;
    test::runTask(f.backend.initialize());
    f.tunnel.failures["state"] = {{"5", "state/query: refused"}};
    QVERIFY_THROWS_EXCEPTION(PlatformError, test::runTask(f.backend.disconnect()));
    // The same state read after the failure is still no change.
    f.poll();
    QCOMPARE(f.published, States{VpnBackendState::disconnected});
  }

  void withoutAHandlerInitializeFailsAndNothingPolls() {
    FakeClock clock;
    engine::QtBinaryMessenger messenger;
    WindowsVpnBackend backend(clock, &messenger);
    QVERIFY_THROWS_EXCEPTION(MissingPluginError, test::runTask(backend.initialize()));
    QCOMPARE(clock.pendingTimers(), 0);
  }

  void disposeStopsPollingAndPublishing() {
    Fixture f;
    test::runTask(f.backend.initialize());
    QCOMPARE(f.clock.pendingTimers(), 1);
    f.backend.dispose();
    QCOMPARE(f.clock.pendingTimers(), 0);
    test::runTask(f.backend.connect("vpn", "alice", "secret"));  // reads still work
    f.settle();
    QCOMPARE(f.published, States{VpnBackendState::disconnected});
  }

  void theTextFormNamesTheValue() {
    QCOMPARE(toText(VpnBackendState::connected), QStringLiteral("VpnBackendState.connected"));
    QCOMPARE(toText(VpnBackendState::disconnecting),
             QStringLiteral("VpnBackendState.disconnecting"));
  }
};

QTEST_GUILESS_MAIN(TestVpnBackend)
#include "tst_vpn_backend.moc"
