// VpnProvider over a scripted host end of the tunnel channel: what the user is told when a dial
// fails, drops or hangs, the elapsed time across restarts, sign-out, the automatic first server
// and the review prompts.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTranslator>
#include <QtTest>

#include "core/providers/servers_provider.h"
#include "core/utils/errors.h"
#include "fake_tunnel.h"
#include "provider_rig.h"

using namespace tavrin;
using namespace std::chrono_literals;
using engine::EncodableValue;
using S = VPNStatus;
using test::stateLine;

namespace {

// The detector's text for a dial seen to fall from "connecting" to "disconnected". It carries no
// code in brackets, which is how the tests tell it from the "VPN connection failed (691): ..."
// form that a failing connect() gives.
const QString kDroppedNotice =
    QStringLiteral("VPN connection failed: Windows disconnected after dialing.");
// The detector's other text, expected once the status has stayed "connecting" for the full limit.
const QString kPendingNotice =
    QStringLiteral("Windows VPN connection is still pending after 3 minutes.");

// Adds the scripted tunnel to the shared rig. The base is constructed before the member, so the
// messenger exists when the tunnel attaches to it, and it outlives the tunnel on the way down.
struct Rig : test::ProviderRig {
  // The state is set before start() runs, so start-up already reads it as what the host reports.
  explicit Rig(const char* tunnelState = "disconnected") {
    tunnel.state = EncodableValue(tunnelState);
  }
  test::FakeTunnel tunnel{&messenger};
};

// A backend whose dial returns while the states it published say the tunnel is gone again.
class DroppingBackend final : public VpnBackend {
 public:
  Broadcast<VpnBackendState>& states() override { return _states; }
  QCoro::Task<VpnBackendState> initialize() override { co_return VpnBackendState::disconnected; }
  // Both states go out before the coroutine returns and nothing is thrown. The caller can learn of
  // the failure only from the states, not from the dial's own result.
  QCoro::Task<void> connect(QString, QString, QString) override {
    _states.send(VpnBackendState::connected);
    _states.send(VpnBackendState::disconnected);
    co_return;
  }
  QCoro::Task<void> disconnect() override { co_return; }
  void dispose() override {}

 private:
  Broadcast<VpnBackendState> _states;
};

// Answers "choose_server" the way the localization facility does once texts are loaded.
class ChooseServerTranslator : public QTranslator {
 public:
  // A null string for other keys makes Qt move on to the next translator and finally to the source
  // text, so only this one key changes.
  QString translate(const char*, const char* sourceText, const char*, int) const override {
    return QByteArray(sourceText) == "choose_server" ? QStringLiteral("Pick a server first")
                                                     : QString();
  }
  // The base class calls itself empty when no file is loaded, and installTranslator() counts an
  // empty translator as a failed install.
  bool isEmpty() const override { return false; }
};

}  // namespace

// Each test slot builds its own rig, so provider, storage and tunnel start afresh. The captured
// log is reached through a free function instead, so tests that compare it as a whole clear it
// first. State changes are read through events(), which still holds its earlier lines after such a
// clear.
class TestVpnProvider : public QObject {
  Q_OBJECT

 private slots:
  // Installed for the whole run, because the tests read the provider's log lines as part of its
  // behaviour. The null handler at the end gives Qt its default output back.
  void initTestCase() { qInstallMessageHandler(test::captureProviderLog); }
  void cleanupTestCase() { qInstallMessageHandler(nullptr); }

  void connectWhileSignedOutOnlyLogs() {
    Rig rig;
    // Written directly before start(), so the provider begins with a signed-out user and sees no
    // sign-out event.
    rig.user.authorized = false;
    rig.start();
    // Start-up writes lines of its own. Clearing them here lets the check below demand that
    // connect() adds exactly one.
    test::providerLog().clear();
    test::runTask(rig.provider->connect());
    // The checks that follow are mostly about things that must not happen. They would pass for
    // nothing if queued work had not had its chance to run first.
    rig.settle(30);
    QCOMPARE(test::providerLog(), QStringList{"User is not allowed to use VPN."});
    QVERIFY(rig.noticeHost.messages.isEmpty());
    QCOMPARE(rig.tunnel.count("connect"), 0);
    QCOMPARE(rig.requestsTo(Rig::kIntentPath), 0);
  }

  void connectWithoutAServerAsksForOne() {
    ChooseServerTranslator translator;
    QCoreApplication::installTranslator(&translator);
    Rig rig;
    // Without the stored record the provider has no selected server at start-up and would try to
    // choose one itself.
    rig.secure.values.remove("server_v3");
    rig.serversStatus = 500;  // so the automatic choice finds nothing either
    rig.start();
    test::runTask(rig.provider->connect());
    rig.settle(30);
    // Taken out before the checks, since a failing QCOMPARE returns from the slot at once and
    // would skip this line.
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(rig.noticeHost.messages, QStringList{"Pick a server first"});
    QCOMPARE(rig.tunnel.count("connect"), 0);
    QCOMPARE(rig.requestsTo(Rig::kIntentPath), 0);
  }

  void aConnectReportsTheIntentWithoutWaitingForIt_data() {
    QTest::addColumn<int>("intentStatus");
    QTest::newRow("report accepted") << 200;
    QTest::newRow("report refused") << 500;
  }

  void aConnectReportsTheIntentWithoutWaitingForIt() {
    QFETCH(int, intentStatus);
    Rig rig;
    rig.intentStatus = intentStatus;
    rig.start();
    test::runTask(rig.provider->connect());
    // The report is not awaited by connect(), so it may arrive after the task has ended and has to
    // be polled for.
    QTRY_COMPARE(rig.requestsTo(Rig::kIntentPath), 1);
    // The time can be compared to the millisecond because the fake clock has not moved since the
    // report was made. The 7 is the id of the server the rig has stored.
    const QByteArray expected =
        QByteArray(Rig::kIntentPath) +
        "?connectedAt=" + QByteArray::number(rig.clock.millisecondsSinceEpoch()) + "&serverId=7";
    QCOMPARE(rig.backend.requests().last().target, expected);
    rig.settle(30);
    QCOMPARE(rig.provider->status(), S::connected);
    QVERIFY(rig.noticeHost.messages.isEmpty());
    // A refused report shows up in the log alone: the tunnel is up and the user sees no notice in
    // either row.
    QCOMPARE(test::providerLog().contains("Error reporting connection intent"),
             intentStatus != 200);
  }

  // Every failed attempt ends disconnected as exactly one notice, the detector staying silent
  // meanwhile and afterwards, with one "VPN state" line per real change.
  void aFailedConnectGivesExactlyOneNotice_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QStringList>("lines");
    // The usual course of a failed dial, used by the rows in which the tunnel is at no point seen
    // as connected.
    const QStringList upAndDown{stateLine(S::disconnected, S::connecting),
                                stateLine(S::connecting, S::disconnected)};
    // A code and a message from the host both go into the notice, as "(691): connect/dial:
    // denied", while the log line keeps only the error's type and code.
    QTest::newRow("native code and message") << "691"
                                             << "VPN connection failed (691): connect/dial: denied"
                                             << "PlatformError(691)" << upAndDown;
    // The host sends an empty message with this code, and the fixed text stands in for it so that
    // the notice does not end at the colon.
    QTest::newRow("native code without message")
        << "628"
        << "VPN connection failed (628): Unknown Windows error"
        << "PlatformError(628)" << upAndDown;
    // The backend's own read publishes "connecting" as the dial returns; applied late it would
    // revive the status, arm the pending timer and bring a second notice and a hang-up.
    QTest::newRow("still connecting when the dial returns")
        << "connecting"
        << "VPN connection failed (state): connect/state: Windows reported "
           "VpnBackendState.connecting immediately after dialing."
        << "PlatformError(state)" << upAndDown;
    // The backend reports no error here, so the "state" error is raised above it, once its
    // published states have been applied. That is why the log passes through "connected" before it
    // ends at "disconnected".
    QTest::newRow("disconnected once the dial's states are applied")
        << "dropped"
        << "VPN connection failed (state): connect/state: Windows disconnected during dialing."
        << "PlatformError(state)"
        << QStringList{stateLine(S::disconnected, S::connecting),
                       stateLine(S::connecting, S::connected),
                       stateLine(S::connected, S::disconnected)};
    // This error has no platform code, so the name of its type takes the code's place in both the
    // notice and the log.
    QTest::newRow("no tunnel plugin")
        << "missing"
        << "VPN connection failed (MissingPluginError): No implementation found for method "
           "connect on channel tavrin_vpn/windows_ikev2"
        << "MissingPluginError" << upAndDown;
  }

  void aFailedConnectGivesExactlyOneNotice() {
    QFETCH(QString, failure);
    QFETCH(QString, notice);
    QFETCH(QString, logged);
    QFETCH(QStringList, lines);
    Rig rig;
    // Only the "dropped" row replaces the backend. The other rows pass null and run against the
    // scripted tunnel, which is set up below.
    rig.start({}, failure == "dropped" ? std::make_unique<DroppingBackend>() : nullptr);
    if (failure == "691") {
      rig.tunnel.failures["connect"] = {{"691", "connect/dial: denied"}};
    } else if (failure == "628") {
      rig.tunnel.failures["connect"] = {{"628", ""}};
    } else if (failure == "connecting") {
      rig.tunnel.stateAfterConnect = EncodableValue("connecting");
    } else if (failure == "missing") {
      // A null handler under the same channel name removes the fake host's own. It is done after
      // start(), so that start-up still finds a host and only the dial meets the missing plugin.
      engine::MethodChannel(&rig.messenger, "tavrin_vpn/windows_ikev2")
          .SetMethodCallHandler(nullptr);
    }
    test::runTask(rig.provider->connect());  // never fails
    rig.settle(30);
    QCOMPARE(rig.noticeHost.messages, QStringList{notice});
    QVERIFY(test::providerLog().contains("VPN connect failed in provider: " + logged));
    // 200 s is more than the detector's three minutes, so a pending timer left armed by the failed
    // dial would have fired by now.
    rig.advance(200s);  // no late detector notice, no hang-up
    QCOMPARE(rig.noticeHost.messages, QStringList{notice});
    QCOMPARE(rig.provider->status(), S::disconnected);
    QCOMPARE(rig.tunnel.count("disconnect"), 0);
    // The whole list is compared, so a status that briefly came back to life or was logged twice
    // would fail here even if the final status were right.
    QCOMPARE(rig.events(), lines);
    QVERIFY(!rig.provider->isSessionActive());
  }

  // A poll that sees the dial gone while connect() still waits for it: connect() alone reports.
  void aDialSeenGoneByAPollGivesOneNotice() {
    Rig rig;
    rig.start();
    // A held call stays unanswered until the test releases or fails it, which leaves connect()
    // waiting while the polls go on reading the state.
    rig.tunnel.hold["connect"] = true;
    QCoro::Task<void> dial = rig.provider->connect();
    // The dial must have reached the host before the scripted state changes, or the polls would
    // not fall inside it.
    QTRY_COMPARE(rig.tunnel.held("connect"), 1);
    rig.tunnel.state = EncodableValue("connecting");
    // Each state gets its own stretch of time so that a poll really reads it. The drop then looks
    // just like the one the detector reports after a successful connect.
    rig.advance(2s);
    rig.tunnel.state = EncodableValue("disconnected");
    rig.advance(2s);
    QTRY_COMPARE(rig.provider->status(), S::disconnected);
    rig.settle(30);
    // The status is already "disconnected" but nothing has been said, because the attempt still
    // belongs to connect(), which has no result yet.
    QVERIFY(rig.noticeHost.messages.isEmpty());
    // Ending the held call with an error gives connect() its code and message, and the single
    // notice comes from there.
    rig.tunnel.fail("connect", {"631", "connect/dial: The port was disconnected by the user."});
    test::runTask(std::move(dial));
    rig.settle(30);
    QCOMPARE(rig.noticeHost.messages,
             QStringList{"VPN connection failed (631): connect/dial: The port was disconnected by "
                         "the user."});
  }

  // After a successful connect the detector stays enabled: a redial that Windows gives up is
  // reported; a tunnel that simply goes away is not a failed dial. Either way the tunnel was
  // wanted, so it is brought back without a further notice.
  void aDropAfterASuccessfulConnect_data() {
    // Whether the tunnel passes through "connecting" before it goes. That step is what makes the
    // loss count as a failed dial.
    QTest::addColumn<bool>("redials");
    QTest::addColumn<QStringList>("notices");
    QTest::newRow("redial dropped") << true << QStringList{kDroppedNotice};
    QTest::newRow("tunnel gone while up") << false << QStringList{};
  }

  void aDropAfterASuccessfulConnect() {
    QFETCH(bool, redials);
    QFETCH(QStringList, notices);
    Rig rig;
    rig.start();
    test::runTask(rig.provider->connect());
    QTRY_VERIFY(rig.provider->isSessionActive());
    rig.settle(30);
    QVERIFY(rig.provider->isSessionActive());
    if (redials) {
      rig.tunnel.state = EncodableValue("connecting");
      rig.advance(2s);
      QTRY_COMPARE(rig.provider->status(), S::connecting);
      QVERIFY(rig.provider->isSessionActive());  // "connecting" leaves the session time alone
    }
    rig.tunnel.state = EncodableValue("disconnected");
    // In small steps, so the drop is looked at before the first redial's second has passed.
    for (int step = 0; step < 40 && rig.provider->status() != S::disconnected; ++step) {
      // At most 40 steps of 100 ms, 4 s of fake time, and the loop ends at the first
      // "disconnected". One long advance could run past the drop and the redial together, and the
      // checks below would miss the state in between.
      rig.advance(100ms, 100ms);
      rig.settle(20);
    }
    QCOMPARE(rig.provider->status(), S::disconnected);
    QVERIFY(!rig.provider->isSessionActive());
    // The stored start goes with the session, so a later start-up cannot resume counting from a
    // connection that has ended.
    QCOMPARE(rig.storedStart(), std::nullopt);
    QVERIFY(rig.provider->isReconnecting());
    // Long enough for the redial to bring the tunnel back and for the three-minute limit to pass.
    // The notices checked next must still be just the ones from the drop.
    rig.advance(200s);  // the pending timer went with "connecting"
    QCOMPARE(rig.noticeHost.messages, notices);
    QCOMPARE(rig.provider->status(), S::connected);
    QVERIFY(!rig.provider->isReconnecting());
  }

  // The detector re-arms for the next attempt after a failed one.
  void aFailedConnectLeavesTheDetectorReadyForTheNext() {
    Rig rig;
    rig.start();
    // One entry fails one call: the first connect() below uses it up and the second dials
    // normally.
    rig.tunnel.failures["connect"] = {{"691", "connect/dial: denied"}};
    test::runTask(rig.provider->connect());
    test::runTask(rig.provider->connect());
    QTRY_VERIFY(rig.provider->isSessionActive());
    rig.tunnel.state = EncodableValue("connecting");
    // Time has to pass between the two states. If both were set before a single advance, the polls
    // would read only the last one and there would be no dropped dial to report.
    rig.advance(2s);
    rig.tunnel.state = EncodableValue("disconnected");
    rig.advance(2s);
    QTRY_COMPARE(
        rig.noticeHost.messages,
        (QStringList{"VPN connection failed (691): connect/dial: denied", kDroppedNotice}));
  }

  // Switching servers while up: the hang-up's report lands before the new dial, so the detector
  // left enabled by the first connect sees no dropped dial and the log no false state.
  void aServerChangeWhileUpSwitchesCleanly() {
    Rig rig;
    rig.start();
    test::runTask(rig.provider->connect());
    QTRY_VERIFY(rig.provider->isSessionActive());
    rig.settle(30);
    // Listening starts after the first connect has settled, so the list holds only what the switch
    // publishes.
    std::vector<VPNStatus> published;
    const Subscription statuses =
        rig.vpnService->onChange().listen([&](VPNStatus s) { published.push_back(s); });
    const int linesBefore = int(rig.events().size());

    test::runTask(rig.provider->changeServer(rig.serverB));
    QTRY_COMPARE(rig.provider->status(), S::connected);
    rig.advance(200s);
    // "disconnected" must stand before "connecting". In the other order the detector would take
    // the old tunnel's end for the new dial being dropped.
    QCOMPARE(published,
             (std::vector{S::disconnecting, S::disconnected, S::connecting, S::connected}));
    QCOMPARE(
        rig.events().mid(linesBefore),
        (QStringList{
            stateLine(S::connected, S::disconnecting), stateLine(S::disconnecting, S::disconnected),
            stateLine(S::disconnected, S::connecting), stateLine(S::connecting, S::connected)}));
    QVERIFY(rig.noticeHost.messages.isEmpty());
    QCOMPARE(rig.provider->server(), std::optional(rig.serverB));
    QVERIFY(rig.provider->isSessionActive());
    // One dial for the first connect and one for the switch. A third would mean that the
    // deliberate hang-up had been taken for a loss and set off a reconnect.
    QCOMPARE(rig.tunnel.count("connect"), 2);
  }

  void aServerChangeIsWatchedByADetectorLeftEnabled_data() {
    QTest::addColumn<bool>("connectedFirst");
    QTest::addColumn<QStringList>("notices");
    // The failed change itself is thrown to the caller. The notice comes from the detector, which
    // the earlier connect() left watching and which sees "connecting" end in "disconnected".
    QTest::newRow("after a successful connect") << true << QStringList{kDroppedNotice};
    // With no connect() before it, nothing watches the dial and the exception is the only report.
    QTest::newRow("detector never enabled") << false << QStringList{};
  }

  void aServerChangeIsWatchedByADetectorLeftEnabled() {
    QFETCH(bool, connectedFirst);
    QFETCH(QStringList, notices);
    Rig rig;
    rig.start();
    if (connectedFirst) {
      test::runTask(rig.provider->connect());
      QTRY_VERIFY(rig.provider->isSessionActive());
      // The first report is not awaited either. If it arrived after the count below was taken, it
      // would be mistaken for the one that belongs to the server change.
      QTRY_COMPARE(rig.requestsTo(Rig::kIntentPath), 1);
    }
    rig.tunnel.failures["connect"] = {{"809", "connect/dial: no answer"}};
    const int intentsBefore = rig.requestsTo(Rig::kIntentPath);
    // Unlike connect(), which turns a failure into a notice, changeServer() lets the error through
    // to its caller.
    QVERIFY_THROWS_EXCEPTION(PlatformError, test::runTask(rig.provider->changeServer(rig.serverB)));
    rig.settle(30);
    QCOMPARE(rig.noticeHost.messages, notices);
    // The new server stays selected though its dial failed; there is no return to the previous
    // one.
    QCOMPARE(rig.provider->server(), std::optional(rig.serverB));
    // The intent is reported just before the dial.
    QTRY_COMPARE(rig.requestsTo(Rig::kIntentPath), intentsBefore + 1);
    QVERIFY(rig.backend.requests().last().target.endsWith("serverId=9"));
    QCOMPARE(rig.reviews, 0);
  }

  // The pending limit is the detector's own three minutes here: the fake clock makes it cheap.
  void aDialPendingForThreeMinutesIsHungUpAfterItReturns() {
    Rig rig;
    rig.start();
    rig.tunnel.hold["connect"] = true;
    rig.tunnel.state = EncodableValue("connecting");  // what polls read during the dial
    QCoro::Task<void> dial = rig.provider->connect();
    QTRY_COMPARE(rig.tunnel.held("connect"), 1);
    rig.settle(30);
    QCOMPARE(rig.provider->status(), S::connecting);

    // 179 s leave the notice unshown and one more second makes the full 180 s, so the pair pins
    // the limit from both sides.
    rig.advance(179s);
    QVERIFY(rig.noticeHost.messages.isEmpty());
    rig.advance(1s);
    QCOMPARE(rig.noticeHost.messages, QStringList{kPendingNotice});
    rig.advance(400s);  // it fires once
    rig.settle(30);
    QCOMPARE(rig.noticeHost.messages, QStringList{kPendingNotice});
    // The hang-up waits in the queue behind the running dial.
    QCOMPARE(rig.tunnel.count("disconnect"), 0);

    // The dial is allowed to succeed, so the log shows "connected" before the queued hang-up takes
    // the tunnel down again.
    rig.tunnel.release("connect");
    test::runTask(std::move(dial));
    QTRY_COMPARE(rig.provider->status(), S::disconnected);
    QCOMPARE(rig.tunnel.count("disconnect"), 1);
    // In other tests three seconds are enough for the first-connection review to come due. Here
    // the tunnel is already down by then, so none may be asked for.
    rig.advance(3s);
    QCOMPARE(rig.noticeHost.messages, QStringList{kPendingNotice});
    QCOMPARE(rig.reviews, 0);
    QCOMPARE(rig.events(), (QStringList{stateLine(S::disconnected, S::connecting),
                                        stateLine(S::connecting, S::connected),
                                        stateLine(S::connected, S::disconnecting),
                                        stateLine(S::disconnecting, S::disconnected)}));
  }

  void signingOutWhileConnectedHangsUp() {
    Rig rig;
    rig.start();
    test::runTask(rig.provider->connect());
    QTRY_VERIFY(rig.provider->isSessionActive());
    rig.advance(3s);  // past the first-connection review
    const int reviews = rig.reviews;
    test::providerLog().clear();

    // Goes through the setter, not the plain field used before start(), so that the running
    // provider is told of the change.
    rig.user.setAuthorized(false);
    QTRY_COMPARE(rig.provider->status(), S::disconnected);
    rig.settle(30);
    QCOMPARE(rig.tunnel.count("disconnect"), 1);
    // The reason is recorded before the first step of the hang-up, so the log tells a forced
    // disconnect from a lost tunnel.
    QCOMPARE(rig.events(), (QStringList{stateLine(S::disconnected, S::connecting),
                                        stateLine(S::connecting, S::connected),
                                        "VPN disconnect requested: no authorized session",
                                        stateLine(S::connected, S::disconnecting),
                                        stateLine(S::disconnecting, S::disconnected)}));
    QVERIFY(test::providerLog().contains("User cannot use VPN, aborting connection..."));
    QCOMPARE(rig.reviews, reviews);
    QVERIFY(rig.noticeHost.messages.isEmpty());
    QVERIFY(!rig.provider->isSessionActive());
    QCOMPARE(rig.storedStart(), std::nullopt);

    // Signed out and nothing up: a further change does nothing.
    rig.user.setAuthorized(false);
    rig.settle(30);
    QCOMPARE(rig.tunnel.count("disconnect"), 1);
  }

  void theElapsedTimeCountsFromTheFirstConnected() {
    Rig rig;
    rig.start();
    const int changesBefore = rig.changes;
    test::runTask(rig.provider->connect());
    QTRY_VERIFY(rig.provider->isSessionActive());
    const qint64 upAt = rig.clock.millisecondsSinceEpoch();
    QCOMPARE(rig.storedStart(), std::optional(upAt));
    QCOMPARE(rig.provider->connectionTime(), 0);
    // Seven steps of 500 ms make 3.5 s, and the elapsed time counts whole seconds only, hence 3.
    rig.advance(3500ms, 500ms);
    QCOMPARE(rig.provider->connectionTime(), 3);
    // A lower bound, since status changes during the connect notify as well as the three ticks.
    QVERIFY(rig.changes >= changesBefore + 3);  // every tick notifies

    test::runTask(rig.provider->disconnect());
    QVERIFY(!rig.provider->isSessionActive());
    QCOMPARE(rig.provider->connectionTime(), 0);
    QCOMPARE(rig.storedStart(), std::nullopt);
    // Two more seconds would show a tick timer that had survived the disconnect.
    rig.advance(2s);
    QCOMPARE(rig.provider->connectionTime(), 0);
  }

  void startUpResumesOrClearsTheStoredStart_data() {
    QTest::addColumn<QString>("tunnelState");
    QTest::addColumn<int>("storedSecondsAgo");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("active");
    QTest::newRow("tunnel up: resumes from the stored start") << "connected" << 125 << 125 << true;
    // A negative age puts the stored start 60 s in the future. The session still counts as active
    // and shows zero, not minus 60.
    QTest::newRow("tunnel up, clock set back: zero") << "connected" << -60 << 0 << true;
    QTest::newRow("tunnel down: start removed") << "disconnected" << 125 << 0 << false;
    QTest::newRow("tunnel dialing: start removed") << "connecting" << 125 << 0 << false;
  }

  void startUpResumesOrClearsTheStoredStart() {
    QFETCH(QString, tunnelState);
    QFETCH(int, storedSecondsAgo);
    QFETCH(int, seconds);
    QFETCH(bool, active);
    Rig rig(qPrintable(tunnelState));
    const qint64 stored = rig.clock.millisecondsSinceEpoch() - storedSecondsAgo * 1000LL;
    // Written before start(), because start-up is where the stored value is read and either
    // resumed or removed.
    test::runTask(
        rig.preferences->setVPNStartTime(QDateTime::fromMSecsSinceEpoch(stored, Qt::UTC)));
    rig.start();
    QCOMPARE(rig.provider->connectionTime(), seconds);
    QCOMPARE(rig.provider->isSessionActive(), active);
    // An active session keeps the stored value untouched, even the one that lies in the future.
    QCOMPARE(rig.storedStart(), active ? std::optional(stored) : std::nullopt);
    rig.advance(2s);
    // For 125 s ago this gives max(125, 127) = 127. For the start 60 s ahead it gives max(0, -58)
    // = 0, as two seconds do not bring the clock up to it.
    QCOMPARE(rig.provider->connectionTime(), active ? std::max(seconds, storedSecondsAgo + 2) : 0);
  }

  // Whatever number the preferences file holds, the elapsed time is a count of seconds from zero
  // up, computed without overflow.
  void tamperedStoredStartShowsASaneTime_data() {
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<bool>("fromTheEpoch");  // else zero
    // The extremes are here for the subtraction: taking the smallest 64-bit number from the
    // current time does not fit in 64 bits.
    QTest::newRow("largest number") << std::numeric_limits<qint64>::max() << false;
    QTest::newRow("smallest number") << std::numeric_limits<qint64>::min() << false;
    QTest::newRow("far before the epoch") << qint64(-9'000'000'000'000'000'000) << false;
    // One second before the epoch already gives zero, while the epoch itself is a valid start. The
    // two rows mark the boundary on both sides.
    QTest::newRow("just before the epoch") << qint64(-1000) << false;
    QTest::newRow("far future") << qint64(4'000'000'000'000'000) << false;
    QTest::newRow("the epoch") << qint64(0) << true;
  }

  void tamperedStoredStartShowsASaneTime() {
    QFETCH(qint64, stored);
    QFETCH(bool, fromTheEpoch);
    Rig rig("connected");
    // Goes past the preferences service and writes the raw number under its key, so values that no
    // ordinary date would produce reach the start-up code.
    test::runTask(rig.preferencesStore->setInt(PreferencesService::kVpnStartTimeKey, stored));
    rig.start();
    QVERIFY(rig.provider->isSessionActive());
    const qint64 expected = fromTheEpoch ? rig.clock.millisecondsSinceEpoch() / 1000 : 0;
    QCOMPARE(rig.provider->connectionTime(), expected);
    rig.advance(2s);
    // A refused value stays at zero as time passes and does not begin to count from the moment of
    // start-up.
    QCOMPARE(rig.provider->connectionTime(), fromTheEpoch ? expected + 2 : 0);
  }

  void onlyTheButtonsDisconnectAsksForAReview_data() {
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("reviews");
    // 0 stands for disconnect(true), 1 for disconnect() without the argument and 2 for
    // changeServer(), which hangs up as part of the switch.
    QTest::newRow("connection button") << 0 << 1;
    QTest::newRow("internal disconnect") << 1 << 0;
    QTest::newRow("server change") << 2 << 0;
  }

  void onlyTheButtonsDisconnectAsksForAReview() {
    QFETCH(int, how);
    QFETCH(int, reviews);
    Rig rig;
    // Marks the first-connection review as already used, so that it cannot add to the count being
    // checked.
    rig.secure.values["first_connection_review_requested_v1"] = "true";
    rig.start();
    test::runTask(rig.provider->connect());
    QTRY_VERIFY(rig.provider->isSessionActive());
    if (how == 0) test::runTask(rig.provider->disconnect(true));
    if (how == 1) test::runTask(rig.provider->disconnect());
    if (how == 2) test::runTask(rig.provider->changeServer(rig.serverB));
    rig.settle(30);
    QCOMPARE(rig.reviews, reviews);
    // The key is present or absent, so its count is 1 or 0 and can be compared with the number of
    // reviews: a time is recorded only when a review was asked for.
    QCOMPARE(rig.secure.values.count("review_request_timestamps_v1"), reviews);
  }

  void aFailedHangUpReachesTheCaller() {
    Rig rig;
    rig.start();
    test::runTask(rig.provider->connect());
    QTRY_VERIFY(rig.provider->isSessionActive());
    rig.tunnel.failures["disconnect"] = {{"1460", "disconnect/wait: timeout"}};
    QVERIFY_THROWS_EXCEPTION(PlatformError, test::runTask(rig.provider->disconnect(true)));
    // The failed call leaves the status where the hang-up had put it. No review follows although
    // true was passed, since that needs a disconnect that succeeded.
    QCOMPARE(rig.provider->status(), S::disconnecting);
    QCOMPARE(rig.reviews, 0);
  }

  void theFirstConnectionReviewNeedsTheTunnelStillUp_data() {
    QTest::addColumn<bool>("staysUp");
    QTest::addColumn<int>("reviews");
    QTest::newRow("still connected") << true << 1;
    QTest::newRow("gone within the delay") << false << 0;
  }

  void theFirstConnectionReviewNeedsTheTunnelStillUp() {
    QFETCH(bool, staysUp);
    QFETCH(int, reviews);
    Rig rig;
    VpnProviderTimings timings;
    // Shortened so that the moment just before the delay and the delay itself can be tested to the
    // millisecond.
    timings.firstConnectionReviewDelay = 300ms;
    rig.start(timings);
    test::runTask(rig.provider->connect());
    QTRY_VERIFY(rig.provider->isSessionActive());
    rig.settle(30);  // the review records are read
    if (!staysUp) test::runTask(rig.provider->disconnect());
    // A single step of 299 ms, then one of 1 ms, lands exactly on 300 ms. A coarser step would not
    // show on which side of the limit the review appears.
    rig.advance(299ms, 299ms);
    QCOMPARE(rig.reviews, 0);
    rig.advance(1ms, 1ms);
    QCOMPARE(rig.reviews, reviews);
    // The mark is stored in both rows, so a first connection that was gone too early uses up the
    // chance without a review having been shown.
    QCOMPARE(rig.secure.values.value("first_connection_review_requested_v1"), "true");

    // Only ever once.
    if (staysUp) test::runTask(rig.provider->disconnect());
    test::runTask(rig.provider->connect());
    QTRY_VERIFY(rig.provider->isSessionActive());
    rig.advance(2s);
    QCOMPARE(rig.reviews, reviews);
  }

  void aDisposedProviderAsksForNoReview() {
    Rig rig;
    VpnProviderTimings timings;
    timings.firstConnectionReviewDelay = 300ms;
    rig.start(timings);
    test::runTask(rig.provider->connect());
    QTRY_VERIFY(rig.provider->isSessionActive());
    rig.settle(30);  // the review records are read
    // The delay is already running at this point, and the second that follows is well past its 300
    // ms.
    rig.provider->dispose();
    rig.advance(1s, 100ms);
    QCOMPARE(rig.reviews, 0);
  }

  // Disposed while a connect waits: the connect ends quietly, with no notice of a failure.
  void aConnectCutShortByDisposalReportsNothing() {
    Rig rig;
    rig.start();
    // The coroutine runs as far as its first wait before control comes back here, so the disposal
    // meets a connect that has begun but has not yet dialled.
    auto connecting = rig.provider->connect();
    rig.provider->dispose();
    test::runTask(std::move(connecting), 1000);
    rig.settle();
    QVERIFY(rig.noticeHost.messages.isEmpty());
    QCOMPARE(rig.tunnel.count("connect"), 0);
  }

  void aSignedInUserWithoutAServerGetsTheFirstOne_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // Zero stands for no server chosen.
    QTest::addColumn<qint64>("chosen");
    QTest::newRow("two servers") << 200 << QByteArray(R"({"status":1,"response":[
          {"id":4,"name":"Tokyo","flag":"f","country":"Japan","server_address":"jp.test",
           "username":"u","password":"p"},
          {"id":5,"name":"Oslo","flag":"f","country":"Norway","server_address":"no.test",
           "username":"u","password":"p"}]})")
                                 << qint64(4);
    // An empty list is a valid answer: no server is chosen, and no failure is logged either,
    // unlike in the row below.
    QTest::newRow("empty list") << 200 << QByteArray(R"({"status":1,"response":[]})") << qint64(0);
    QTest::newRow("backend failure") << 500 << QByteArray("{}") << qint64(0);
  }

  void aSignedInUserWithoutAServerGetsTheFirstOne() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(qint64, chosen);
    Rig rig;
    rig.secure.values.remove("server_v3");
    rig.serversStatus = status;
    rig.serversBody = body;
    rig.start();
    QCOMPARE(rig.requestsTo(Rig::kServersPath), 1);
    QCOMPARE(rig.provider->server().has_value(), chosen != 0);
    if (chosen != 0) {
      QCOMPARE(rig.provider->server()->id, chosen);
      QCOMPARE(rig.provider->serverData().toMap().value("name").toString(), "Tokyo");
      // serverData() is the form of the server meant for display and leaves the password out.
      QVERIFY(!rig.provider->serverData().toMap().contains("password"));
      // The choice is in use at once, while its record reaches the secure storage a little later.
      rig.settle(30);
      QVERIFY(rig.secure.values.value("server_v3").contains("jp.test"));
    } else {
      QVERIFY(rig.provider->serverData().isNull());
    }
    QVERIFY(rig.noticeHost.messages.isEmpty());
    QVERIFY(test::providerLog().contains("No server selected, choosing the first available one"));
    QCOMPARE(test::providerLog().filter("Failed to choose a server").size(), status == 200 ? 0 : 1);
  }

  void aSignedInUserWithAServerIsApproved() {
    Rig rig;
    rig.start();
    // The stored server is enough, so start-up does not ask for the catalogue.
    QCOMPARE(rig.requestsTo(Rig::kServersPath), 0);
    QVERIFY(
        test::providerLog().contains("User can use current VPN server, connection approved..."));
    QCOMPARE(rig.provider->statusName(), "disconnected");
  }

  void aFailingStartUpIsLoggedAndTheRestStillRuns() {
    Rig rig("connected");
    // The id is text where a number is expected, so reading the stored server throws and ends the
    // start-up early.
    rig.secure.values["server_v3"] = "{\"id\": \"seven\"}";
    test::runTask(rig.preferences->setVPNStartTime(rig.clock.now().addSecs(-30)));
    rig.start();
    QVERIFY(test::providerLog().contains("VPNProvider init error: TypeError"));
    // The tunnel reports "connected", but the failed start-up did not take that over. The stored
    // start from 30 s ago is removed as well, so no session is resumed.
    QCOMPARE(rig.provider->status(), S::disconnected);
    QCOMPARE(rig.storedStart(), std::nullopt);
    // The provider follows the service's statuses all the same.
    rig.provider->setServer(rig.serverA);
    const int changes = rig.changes;
    test::runTask(rig.provider->connect());
    rig.settle(30);
    QVERIFY(rig.changes > changes);
  }

  // Screens hold servers as the catalogue shows them, without address or credentials, and name
  // them by id; the full record is looked up on the C++ side.
  void qmlNamesServersById() {
    Rig rig;
    rig.serversBody = R"({"status":1,"response":[
          {"id":4,"name":"Tokyo","flag":"f","country":"Japan","server_address":"jp.test",
           "username":"u4","password":"p4"},
          {"id":5,"name":"Oslo","flag":"f","country":"Norway","server_address":"no.test",
           "username":"u5","password":"p5"}]})";
    rig.start();
    ServersProvider servers(rig.network, rig.preferences);
    // The QML singletons find their C++ objects through these functions, so both have to be set
    // before the component is created.
    ServersProvider::setLookup([&servers] { return &servers; });
    VpnProvider::setLookup([&rig] { return rig.provider.get(); });
    // The lambdas refer to locals of this test. The guard clears them even when a failing check
    // returns early, and it is declared after those locals so that it runs before they are
    // destroyed.
    struct ClearLookups {
      ~ClearLookups() {
        ServersProvider::setLookup({});
        VpnProvider::setLookup({});
      }
    } clearLookups;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(R"(import QtQml
import Tavrin.Ui
QtObject {
  function select(index) { VpnProvider.startSetServer(ServersProvider.servers[index].id) }
  function change(index) { VpnProvider.startChangeServer(ServersProvider.servers[index].id) }
  function changeTo(id) { VpnProvider.startChangeServer(id) }
  function selectId(id) { VpnProvider.startSetServer(id) }
  function selectAgain() { VpnProvider.startSetServer(VpnProvider.server.id) }
  function hasPassword(index) { return "password" in ServersProvider.servers[index] }
})",
                      QUrl(QStringLiteral("qrc:/test.qml")));
    std::unique_ptr<QObject> screen(component.create());
    QVERIFY2(screen, qPrintable(component.errorString()));
    // Untyped QML functions take and return QVariant. An invalid argument means that the function
    // has no parameter, and a call that cannot be made gives an invalid result and a warning.
    auto call = [&](const char* function, QVariant argument = {}) {
      QVariant result;
      const bool invoked =
          argument.isValid()
              ? QMetaObject::invokeMethod(screen.get(), function, Q_RETURN_ARG(QVariant, result),
                                          Q_ARG(QVariant, argument))
              : QMetaObject::invokeMethod(screen.get(), function, Q_RETURN_ARG(QVariant, result));
      if (!invoked) qWarning("%s could not be called", function);
      return result;
    };

    // The selected server is known before the catalogue has loaded.
    call("selectAgain");
    QCOMPARE(rig.provider->server(), std::optional(rig.serverA));

    // From here on an id coming from QML is turned into the full record, including the address and
    // credentials that the screen does not hold.
    rig.provider->setServerLookup([&servers](qint64 id) { return servers.serverById(id); });
    test::runTask(servers.loadServers(true));
    QCOMPARE(servers.servers().size(), 2);
    // The entry seen by QML has no password, yet selecting it by id below yields a server whose
    // password is "p4".
    QVERIFY(!call("hasPassword", 0).toBool());
    call("select", 0);
    QCOMPARE(rig.provider->server()->id, 4);
    QCOMPARE(rig.provider->server()->password, "p4");
    rig.settle(30);
    QCOMPARE(rig.tunnel.count("connect"), 0);

    call("change", 1);
    QTRY_COMPARE(rig.provider->status(), S::connected);
    // Index 1 is the server with id 5, and the dial gets that record's address and credentials,
    // not those of the server selected just before.
    QCOMPARE(rig.tunnel.connectArguments,
             (std::vector{EncodableValue(engine::EncodableMap{
                 {"address", "no.test"}, {"username", "u5"}, {"password", "p5"}})}));

    // An id nobody knows changes nothing and tells the log no more than that.
    test::providerLog().clear();
    call("changeTo", 999);
    call("selectId", 999);
    rig.settle(30);
    QCOMPARE(rig.tunnel.count("connect"), 1);
    QCOMPARE(rig.provider->server()->id, 5);
    QCOMPARE(test::providerLog(),
             (QStringList{"Server change ignored: no server with the requested id",
                          "Server selection ignored: no server with the requested id"}));
    QVERIFY(rig.noticeHost.messages.isEmpty());
  }

  void setServerSelectsWithoutDialing() {
    Rig rig;
    rig.start();
    const int changes = rig.changes;
    rig.provider->setServer(rig.serverB);
    // Exactly one notification for one selection, sent before setServer() returns.
    QCOMPARE(rig.changes, changes + 1);
    QCOMPARE(rig.provider->server(), std::optional(rig.serverB));
    rig.settle(30);
    QCOMPARE(rig.tunnel.count("connect"), 0);
    QVERIFY(rig.secure.values.value("server_v3").contains("b.vpn.example.net"));
  }
};

// Supplies main() and the application object that the translator and the event loop need. The
// class declares Q_OBJECT inside a .cpp, so its generated moc code has to be included after it.
QTEST_MAIN(TestVpnProvider)
#include "tst_vpn_provider.moc"
