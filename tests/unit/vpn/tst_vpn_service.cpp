// The VPN service over the real backend client, a scripted host end of the
// tunnel channel, the real preferences service (its secure store faked in
// memory) and a fake clock.
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <utility>
#include <vector>

#include "core/async/timeout.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secure_storage.h"
#include "core/services/analytics/analytics_service.h"
#include "core/services/preferences_service.h"
#include "core/services/vpn_service.h"
#include "core/utils/errors.h"
#include "core/utils/fake_clock.h"
#include "core/utils/windows_diagnostics.h"
#include "fake_secure_store.h"
#include "fake_tunnel.h"
#include "task_runner.h"
#include "vpn_fixtures.h"

using namespace tavrin;
using engine::EncodableValue;

Q_DECLARE_METATYPE(tavrin::engine::EncodableValue)

namespace {

// Records what the service reports; optionally fails every call.
class RecordingAnalytics final : public AnalyticsService {
 public:
  QCoro::Task<void> init() override { co_return; }
  QCoro::Task<void> logEvent(std::shared_ptr<const Event> event) override {
    events.push_back(event->toMap());
    names << event->name();
    if (failing) throw TypeError(QStringLiteral("analytics down"));
    co_return;
  }

  bool failing = false;
  QStringList names;
  std::vector<QVariantMap> events;
};

// Global because a Qt message handler is a plain function that cannot carry a fixture. All tests
// share it, so Fixture empties it as the last step of its constructor.
QStringList developerLines;

// Keeps the service's own messages with the tag cut off and drops all others, so while this
// handler is installed no other Qt message is shown.
void captureDeveloperLog(QtMsgType, const QMessageLogContext &, const QString &message) {
  if (message.startsWith(QStringLiteral("VpnService: "))) {
    developerLines << message.mid(int(qstrlen("VpnService: ")));
  }
}

// The ids show up again in the expectations: server 7 gives "serverId=7" in the log and "user7"
// and "password7" in the dial arguments.
const ServerModel kServerA = test::makeServer(7, QStringLiteral("a.vpn.example.net"));
const ServerModel kServerB = test::makeServer(9, QStringLiteral("b.vpn.example.net"));

QString line(VPNStatus from, VPNStatus to) {
  return QStringLiteral("VPN state ") + toText(from) + QStringLiteral(" -> ") + toText(to);
}

using S = VPNStatus;

// Builds everything up to, but not including, the service's init(). Each test calls that itself,
// so it can still change the stored server or the tunnel first. Member order matters: the
// messenger is declared before the app end, tunnel and secure store that are built on it, and so
// outlives them.
struct Fixture {
  explicit Fixture(const char *tunnelState = "disconnected",
                   const std::optional<ServerModel> &stored = kServerA) {
    // The diagnostics log goes to the temporary directory, where stateLines() reads it back. This
    // comes before the service exists, so its first state change lands there too.
    WindowsDiagnosticsTesting::initWith({dir.path().toStdString()});
    tunnel.state = EncodableValue(tunnelState);
    // Passing std::nullopt leaves the key out altogether, which is how a test gets a service with
    // no selected server.
    if (stored) secure.values["server_v3"] = test::compactJson(*stored);
    preferences = std::make_shared<PreferencesService>(
        std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("preferences.ini"))),
        std::make_shared<SecureStorage>(&appEnd));
    test::runTask(preferences->init());
    service = std::make_unique<VpnService>(analytics, preferences, createVpnBackend(clock, &appEnd),
                                           clock);
    subscription = service->onChange().listen([this](VPNStatus s) { published.push_back(s); });
    developerLines.clear();
  }
  // The service goes first, while the clock, tunnel and stores it works with are still alive.
  // Diagnostics are reset next, before member destruction removes the directory that holds the
  // log.
  ~Fixture() {
    service.reset();
    WindowsDiagnosticsTesting::reset();
  }

  // Handling one event may queue another, as when a reply resumes a coroutine that sends the next
  // call, so several passes are made. The fake clock does not move here, so no poll or time limit
  // comes due.
  void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  QStringList stateLines() const { return test::vpnStateLines(dir.path()); }

  QTemporaryDir dir;
  FakeClock clock;
  engine::QtBinaryMessenger messenger;
  test::AppEnd appEnd{messenger};
  test::FakeTunnel tunnel{&messenger};
  test::FakeSecureStore secure{&messenger};
  std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
  std::shared_ptr<PreferencesService> preferences;
  std::unique_ptr<VpnService> service;
  std::vector<VPNStatus> published;
  // Declared last and so destroyed before the published list that its callback writes to.
  Subscription subscription;
};

}  // namespace

class TestVpnService : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { qInstallMessageHandler(captureDeveloperLog); }
  void cleanupTestCase() { qInstallMessageHandler(nullptr); }

  void initAppliesTheFirstStateAndRestoresTheServer() {
    Fixture f("connected");
    test::runTask(f.service->init());
    QCOMPARE(f.service->status(), S::connected);
    QCOMPARE(f.service->server(), std::optional(kServerA));
    // The status starts as disconnected, so finding the tunnel already up counts as a change and
    // writes one line.
    QCOMPARE(f.stateLines(), QStringList{line(S::disconnected, S::connected)});
  }

  void initFailsOnAStoredServerThatDoesNotDecode() {
    Fixture f;
    // Replaces the valid entry the fixture stored; the id is now a string instead of a number.
    // This still takes effect because the server is read in init(), not in the constructor.
    f.secure.values["server_v3"] = "{\"id\": \"seven\"}";
    QVERIFY_THROWS_EXCEPTION(TypeError, test::runTask(f.service->init()));
    // No state call means the stored server is decoded before the tunnel is asked anything, so a
    // failure here leaves the status at its starting value.
    QCOMPARE(f.tunnel.count("state"), 0);
    QCOMPARE(f.service->status(), S::disconnected);
  }

  void connectWithoutAServerDoesNothing() {
    Fixture f("disconnected", std::nullopt);
    test::runTask(f.service->init());
    test::runTask(f.service->connect());
    f.settle();
    QCOMPARE(f.tunnel.count("connect"), 0);
    QCOMPARE(f.service->status(), S::disconnected);
    QVERIFY(developerLines.isEmpty());
    QVERIFY(f.stateLines().isEmpty());
    QVERIFY(f.published.empty());
  }

  void operationsThatFindTheirGoalDoNothing_data() {
    QTest::addColumn<QString>("tunnelState");
    QTest::addColumn<bool>("connect");
    QTest::newRow("connect while connected") << "connected" << true;
    QTest::newRow("disconnect while disconnected") << "disconnected" << false;
  }

  void operationsThatFindTheirGoalDoNothing() {
    QFETCH(QString, tunnelState);
    QFETCH(bool, connect);
    Fixture f(qPrintable(tunnelState));
    test::runTask(f.service->init());
    f.settle();
    // Taken after init(), which itself asks the tunnel for its state. Comparing the whole list
    // afterwards catches any extra call, even a mere state query, not just a second connect or
    // disconnect.
    const QStringList callsBefore = f.tunnel.calls;
    const QStringList linesBefore = f.stateLines();
    developerLines.clear();
    test::runTask(connect ? f.service->connect() : f.service->disconnect(true));
    f.settle();
    QCOMPARE(f.tunnel.calls, callsBefore);
    QCOMPARE(f.stateLines(), linesBefore);
    QVERIFY(developerLines.isEmpty());
  }

  void connectDialsTheSelectedServer() {
    Fixture f;
    test::runTask(f.service->init());
    test::runTask(f.service->connect());
    // The first "state" comes from init(), the second is the read that follows the dial.
    QCOMPARE(f.tunnel.calls, (QStringList{"state", "connect", "state"}));
    QCOMPARE(
        f.tunnel.connectArguments.at(0),
        EncodableValue(engine::EncodableMap{
            {"address", "a.vpn.example.net"}, {"username", "user7"}, {"password", "password7"}}));
    QCOMPARE(f.service->status(),
             S::connecting);  // "connected" comes through the stream
    f.settle();
    QCOMPARE(f.service->status(), S::connected);
    QCOMPARE(f.published, (std::vector{S::connecting, S::connected}));
    QCOMPARE(f.stateLines(), (QStringList{line(S::disconnected, S::connecting),
                                          line(S::connecting, S::connected)}));
    // On a string list, contains() matches whole entries, so this fixes the full text of the line,
    // including the state before the dial.
    QVERIFY(
        developerLines.contains("VPN connect requested; serverId=7; state=VPNStatus.disconnected"));
    QCOMPARE(f.analytics->names, QStringList{"connect_to_vpn"});
    QCOMPARE(f.analytics->events[0].value("id").toLongLong(), 7);
    // The password never reaches the developer log.
    QVERIFY(!developerLines.join('\n').contains("password7"));
  }

  void aFailedDialEndsDisconnectedAndFailsTheCaller_data() {
    QTest::addColumn<bool>("stillConnecting");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("native failure") << false << "691"
                                    << "connect/dial: denied";
    // The read that ends the dial publishes "connecting"; it must not bring
    // the status back once the service has settled on "disconnected".
    QTest::newRow("system still connecting")
        << true << "state"
        << "connect/state: Windows reported VpnBackendState.connecting "
           "immediately after dialing.";
  }

  void aFailedDialEndsDisconnectedAndFailsTheCaller() {
    QFETCH(bool, stillConnecting);
    QFETCH(QString, code);
    QFETCH(QString, message);
    Fixture f;
    test::runTask(f.service->init());
    // The two rows fail at different steps. In one the connect call itself is refused with code
    // 691; in the other the dial succeeds but the read after it still says "connecting", which the
    // caller sees as code "state".
    if (stillConnecting)
      f.tunnel.stateAfterConnect = EncodableValue("connecting");
    else
      f.tunnel.failures["connect"] = {{"691", "connect/dial: denied"}};
    try {
      test::runTask(f.service->connect());
      QFAIL("connect succeeded");
    } catch (const PlatformError &error) {
      QCOMPARE(error.code(), code);
      QCOMPARE(error.message(), message);
    }
    // Six seconds of fake time give late or polled reports a chance to move the status. The
    // published list must still hold just the two entries.
    for (int poll = 0; poll < 3; ++poll) {
      f.clock.advance(std::chrono::seconds(2));
      f.settle();
    }
    QCOMPARE(f.service->status(), S::disconnected);
    QCOMPARE(f.published, (std::vector{S::connecting, S::disconnected}));
    QCOMPARE(f.stateLines(), (QStringList{line(S::disconnected, S::connecting),
                                          line(S::connecting, S::disconnected)}));
    // The log names the error by its code alone, for example PlatformError(691); the message goes
    // to the caller. One failure gives two lines, one from the connect step with the server id and
    // one for the operation as a whole.
    const QString logged = QStringLiteral("PlatformError(") + code + ")";
    QVERIFY(developerLines.contains("VPN connect failed; serverId=7; error=" + logged));
    QVERIFY(developerLines.contains("VPN operation failed: " + logged));
    QVERIFY(f.analytics->names.isEmpty());
  }

  void analyticsFailuresDoNotTouchTheTunnel() {
    Fixture f;
    f.analytics->failing = true;
    test::runTask(f.service->init());
    // The task would rethrow an error here, so simply getting past this line and the next shows
    // that a failed report does not fail the operation it describes.
    test::runTask(f.service->connect());
    test::runTask(f.service->disconnect(false));
    f.settle();
    QCOMPARE(f.service->status(), S::disconnected);
    QVERIFY(developerLines.contains("VPN connect analytics failed: TypeError"));
    QVERIFY(developerLines.contains("VPN disconnect analytics failed: TypeError"));
  }

  void twoConnectsRunOneAfterTheOther_data() {
    QTest::addColumn<bool>("firstFails");
    QTest::newRow("first succeeds") << false;
    QTest::newRow("first fails") << true;
  }

  void twoConnectsRunOneAfterTheOther() {
    QFETCH(bool, firstFails);
    Fixture f;
    test::runTask(f.service->init());
    // Holding the reply keeps the first dial open, so the second connect has to wait its turn. The
    // count of 1 below shows it has not reached the tunnel.
    f.tunnel.hold["connect"] = true;
    auto first = f.service->connect();
    auto second = f.service->connect();
    QTRY_COMPARE(f.tunnel.held("connect"), 1);
    f.settle();
    QCOMPARE(f.tunnel.count("connect"), 1);

    // Lifted before the first dial is answered; otherwise a second dial, made when the first
    // fails, would be held as well and its task would never finish.
    f.tunnel.hold["connect"] = false;
    if (firstFails) {
      f.tunnel.fail("connect", {"628", "connect/dial; connection-state=8193: dropped"});
      QVERIFY_THROWS_EXCEPTION(PlatformError, test::runTask(std::move(first)));
    } else {
      f.tunnel.release("connect");
      test::runTask(std::move(first));
    }
    test::runTask(std::move(second));
    f.settle();
    // The second connect looks at the state when its turn comes. After a success it finds the
    // tunnel up and does not dial, so the count stays 1; after a failure it dials for itself,
    // making 2.
    QCOMPARE(f.tunnel.count("connect"), firstFails ? 2 : 1);
    QCOMPARE(f.service->status(), S::connected);
  }

  void aDisconnectDuringADialRunsAfterIt() {
    Fixture f;
    test::runTask(f.service->init());
    f.tunnel.hold["connect"] = true;
    auto dial = f.service->connect();
    QTRY_COMPARE(f.tunnel.held("connect"), 1);
    auto hangUp = f.service->disconnect(true);
    f.settle();
    QCOMPARE(f.tunnel.count("disconnect"), 0);

    f.tunnel.release("connect");
    test::runTask(std::move(dial));
    test::runTask(std::move(hangUp));
    f.settle();
    QCOMPARE(f.tunnel.calls, (QStringList{"state", "connect", "state", "disconnect", "state"}));
    // The logged state is "connected" although disconnect() was called in the middle of the dial:
    // it is read when the operation's turn comes, not when it is requested.
    QVERIFY(
        developerLines.contains("VPN disconnect requested; serverId=7; state=VPNStatus.connected; "
                                "userRequested=true"));
    QCOMPARE(f.service->status(), S::disconnected);
    QCOMPARE(f.stateLines(),
             (QStringList{line(S::disconnected, S::connecting), line(S::connecting, S::connected),
                          line(S::connected, S::disconnecting),
                          line(S::disconnecting, S::disconnected)}));
    QCOMPARE(f.analytics->names, (QStringList{"connect_to_vpn", "disconnect_from_vpn"}));
    QCOMPARE(f.analytics->events[1].value("user_requested").toString(), QStringLiteral("true"));
  }

  void aFailedHangUpStaysDisconnecting() {
    Fixture f("connected");
    test::runTask(f.service->init());
    f.tunnel.failures["disconnect"] = {{"1460", "disconnect/wait: timed out"}};
    QVERIFY_THROWS_EXCEPTION(PlatformError, test::runTask(f.service->disconnect(true)));
    // The status is not put back to connected after the failure, and no disconnect event is sent,
    // since the hang-up did not complete.
    QCOMPARE(f.service->status(), S::disconnecting);
    QVERIFY(developerLines.contains("VPN disconnect failed; error=PlatformError(1460)"));
    QVERIFY(f.analytics->names.isEmpty());
  }

  void changeServerSelectsAndDials_data() {
    QTest::addColumn<QString>("tunnelState");
    QTest::newRow("while disconnected") << "disconnected";
    QTest::newRow("while connected") << "connected";
  }

  void changeServerSelectsAndDials() {
    QFETCH(QString, tunnelState);
    const bool wasUp = tunnelState == QStringLiteral("connected");
    Fixture f(qPrintable(tunnelState));
    test::runTask(f.service->init());
    f.settle();
    f.published.clear();
    // Holds the number of tunnel calls made when the callback runs, which is also the index of the
    // next one. With 2 calls made, entry 2 must be "connect", so nothing may come between the
    // callback and the dial. If the callback never runs, -1 is an invalid index.
    int callsAtBeforeConnect = -1;
    test::runTask(f.service->changeServer(
        kServerB, [&] { callsAtBeforeConnect = int(f.tunnel.calls.size()); }));
    f.settle();

    QCOMPARE(f.tunnel.count("disconnect"), wasUp ? 1 : 0);
    QCOMPARE(f.tunnel.calls.at(callsAtBeforeConnect), QStringLiteral("connect"));
    QCOMPARE(*f.tunnel.connectArguments.at(0).Find("address"), EncodableValue("b.vpn.example.net"));
    QCOMPARE(f.service->server(), std::optional(kServerB));
    QCOMPARE(f.secure.values["server_v3"], test::compactJson(kServerB));
    QCOMPARE(f.service->status(), S::connected);
    // The hang-up's own report is applied before the dial starts, never in
    // the middle of it: one line per change, in order.
    const std::vector<VPNStatus> published =
        wasUp ? std::vector{S::disconnecting, S::disconnected, S::connecting, S::connected}
              : std::vector{S::connecting, S::connected};
    QCOMPARE(f.published, published);
    QStringList lines;
    VPNStatus from = wasUp ? S::connected : S::disconnected;
    if (wasUp) lines << line(S::disconnected, S::connected);  // init's first state
    // std::exchange yields the old state and moves from on to the new one, chaining the pairs.
    // Starting from connected, this gives four lines after init's own, five in all; starting from
    // disconnected, two.
    for (const VPNStatus to : published) lines << line(std::exchange(from, to), to);
    QCOMPARE(f.stateLines(), lines);
    // The line names server 7, not 9: the hang-up runs while the old server is still the selected
    // one.
    QCOMPARE(developerLines.contains("VPN disconnect requested; serverId=7; "
                                     "state=VPNStatus.connected; userRequested=true"),
             wasUp);
    const QStringList events = wasUp ? QStringList{"disconnect_from_vpn", "connect_to_vpn"}
                                     : QStringList{"connect_to_vpn"};
    QCOMPARE(f.analytics->names, events);
    if (wasUp) {
      QCOMPARE(f.analytics->events[0].value("user_requested").toString(), QStringLiteral("true"));
    }
  }

  void aHangUpStuckPastTheLimitFailsTheChange() {
    Fixture f("connected");
    test::runTask(f.service->init());
    f.tunnel.hold["disconnect"] = true;
    auto change = f.service->changeServer(kServerB, [] {});
    // Time may move only once the hang-up is under way, so that the limit is measured against a
    // call that is really stuck.
    QTRY_COMPARE(f.tunnel.held("disconnect"), 1);
    // One millisecond short of the limit the change is still pending; the next step reaches 30000
    // and ends it with TimeoutError.
    f.clock.advance(std::chrono::milliseconds(29999));
    f.settle();
    QVERIFY(!change.isReady());
    f.clock.advance(std::chrono::milliseconds(1));
    QVERIFY_THROWS_EXCEPTION(TimeoutError, test::runTask(std::move(change)));
    QVERIFY(developerLines.contains("VPN operation failed: TimeoutError"));
    QCOMPARE(f.tunnel.count("connect"), 0);
    // The new server is selected only after the hang-up has finished, so a timed-out change keeps
    // the old selection and never dials.
    QCOMPARE(f.service->server(), std::optional(kServerA));

    // The late hang-up still finishes.
    f.tunnel.release("disconnect");
    QTRY_COMPARE(f.service->status(), S::disconnected);
    // The stream reports "disconnected" before the hang-up's last steps have run; they must end
    // before the service goes, or they resume on a destroyed service.
    f.settle();
  }

  void onlyChangesReachTheLog() {
    Fixture f;
    test::runTask(f.service->init());
    test::runTask(f.service->connect());
    f.settle();
    for (int i = 0; i < 3; ++i) {
      f.clock.advance(std::chrono::seconds(2));
      f.settle();
    }
    // The system drops the tunnel; the next poll sees it.
    f.tunnel.state = EncodableValue("disconnected");
    f.clock.advance(std::chrono::seconds(2));
    QTRY_COMPARE(f.service->status(), S::disconnected);
    f.clock.advance(std::chrono::seconds(2));
    f.settle();
    // Init, the read after the dial and the polls add up to at least six state reads, yet only the
    // three real changes are logged and published.
    QVERIFY(f.tunnel.count("state") >= 6);
    QCOMPARE(f.stateLines(),
             (QStringList{line(S::disconnected, S::connecting), line(S::connecting, S::connected),
                          line(S::connected, S::disconnected)}));
    QCOMPARE(f.published, (std::vector{S::connecting, S::connected, S::disconnected}));
  }

  void disposeStopsPublishing() {
    Fixture f;
    test::runTask(f.service->init());
    f.service->dispose();
    // Nothing may be left scheduled on the clock, or a later poll would wake a disposed service.
    QCOMPARE(f.clock.pendingTimers(), 0);
    // Refused as it starts: its turn would come after the service has gone.
    QVERIFY_THROWS_EXCEPTION(DisposedError, test::runTask(f.service->connect()));
    f.settle();
    QVERIFY(f.published.empty());
    QCOMPARE(f.tunnel.count("connect"), 0);
  }

  // The host may go on dispatching events after the window has gone: operations that wait for
  // their turn when the service goes end at once with DisposedError, and the turns they waited
  // for never reach the freed service.
  void operationsWaitingWhenTheServiceGoesEndWithoutIt() {
    Fixture f;
    test::runTask(f.service->init());
    auto first = f.service->connect();
    auto queued = f.service->disconnect(true);
    // Destroyed before the event loop has run, with both tasks still held by the test, so neither
    // operation has reached the tunnel. The fixture's own reset later finds an empty pointer and
    // does nothing.
    f.service.reset();
    QVERIFY_THROWS_EXCEPTION(DisposedError, test::runTask(std::move(first), 1000));
    QVERIFY_THROWS_EXCEPTION(DisposedError, test::runTask(std::move(queued), 1000));
    f.settle();
    QCOMPARE(f.tunnel.count("connect"), 0);
    QVERIFY(f.published.empty());
  }
};

QTEST_GUILESS_MAIN(TestVpnService)
#include "tst_vpn_service.moc"
