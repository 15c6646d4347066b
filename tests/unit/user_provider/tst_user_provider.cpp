// The account state: following the session, the cached user, the fetch throttle and refresh timer,
// and the account actions.
#include <QtTest>

#include "diagnostics_capture.h"
#include "user_provider_rig.h"

using namespace tavrin;
using namespace std::chrono_literals;
using test::runTask;
using test::UserProviderRig;

namespace {

// Drives a UserProvider against a development backend, a stored session and a clock that the tests
// move by hand. Signing in gives the provider a session, init() or fetchUser() loads the user
// record, and the tests then count requests, timers, notices and stored values. Time for the
// throttle and the refresh timer passes only through clock.advance(), while answers arrive in real
// time and are waited for with QTRY macros. Faults are set on the server just before the call they
// should hit.
constexpr qint64 kHour = 3'600'000;
const QString kUserPath = QStringLiteral("/backend/users/current");

}  // namespace

class TestUserProvider : public QObject {
  Q_OBJECT

 private slots:
  // 59 s and 61 s lie on either side of the one-minute throttle. A forced fetch ignores it, even
  // with no time passed.
  void unforcedFetchIsThrottledAfterAFetch_data() {
    QTest::addColumn<int>("secondsLater");
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("fetches");
    QTest::newRow("unforced 59 s later") << 59 << false << 1;
    QTest::newRow("unforced 61 s later") << 61 << false << 2;
    QTest::newRow("forced 59 s later") << 59 << true << 2;
    QTest::newRow("forced at once") << 0 << true << 2;
  }

  void unforcedFetchIsThrottledAfterAFetch() {
    QFETCH(int, secondsLater);
    QFETCH(bool, force);
    QFETCH(int, fetches);
    UserProviderRig rig;
    rig.backend.signIn(kHour);
    UserProvider& provider = rig.provider();

    // This fetch sets the time that the throttle measures from.
    runTask(provider.fetchUser(true));
    QCOMPARE(rig.userFetches(), 1);
    rig.backend.clock.advance(std::chrono::seconds(secondsLater));
    // A fetch that calls the backend completes only after the answer, so the count is final.
    runTask(provider.fetchUser(force));
    QCOMPARE(rig.userFetches(), fetches);
  }

  // The timer starts at 0 s but the fetch is stamped at 1 s, so the first tick comes 59 s after it
  // and is skipped. The tick at 120 s is 119 s after it and fetches.
  void refreshTimerSkipsTicksInsideTheThrottleWindow() {
    UserProviderRig rig;
    rig.backend.signIn(kHour);
    UserProvider& provider = rig.provider();
    runTask(provider.init());
    // The start-up fetch finishes a second after the timer started.
    rig.backend.clock.advance(1s);
    QTRY_VERIFY(provider.user().has_value());
    QCOMPARE(rig.userFetches(), 1);
    QCOMPARE(rig.backend.clock.pendingTimers(), 1);

    rig.backend.clock.advance(59s);  // tick at 60 s, 59 s after the fetch
    // A request that must not happen cannot be waited for, so 50 ms of real time gives a wrong one
    // the chance to reach the server before the count.
    QTest::qWait(50);
    QCOMPARE(rig.userFetches(), 1);
    rig.backend.clock.advance(60s);  // tick at 120 s
    QTRY_COMPARE(rig.userFetches(), 2);
  }

  // A refreshed session is a new session: the record is fetched again at once and the periodic
  // fetch counts its minute from the refresh.
  void tokenRefreshRefetchesAndRestartsTheTimer() {
    UserProviderRig rig;
    rig.backend.signIn(kHour);
    UserProvider& provider = rig.provider();
    runTask(provider.init());
    QTRY_COMPARE(rig.userFetches(), 1);
    QTRY_VERIFY(provider.user().has_value());

    rig.backend.clock.advance(30s);
    // Created once the start-up fetch has settled, so it counts only the signals of the refresh
    // and of its answer.
    QSignalSpy changes(&provider, &UserProvider::changed);
    // As when the backend refused the current token.
    runTask(rig.backend.auth->refreshSession(rig.backend.auth->session()->accessToken));
    QTRY_COMPARE(rig.userFetches(), 2);
    // The devserver counts the request when it arrives; the provider takes the fetch's time when
    // the answer does. Moving the clock before that would stamp the fetch later and throttle the
    // tick below. The refresh notifies once, the answer once more.
    QTRY_COMPARE(changes.count(), 2);
    // The restart replaces the old timer; a second one left running would show here as 2.
    QCOMPARE(rig.backend.clock.pendingTimers(), 1);

    // The first timer would tick at 60 s and 120 s; the restarted one ticks at 90 s.
    rig.backend.clock.advance(30s);
    QTest::qWait(50);
    QCOMPARE(rig.userFetches(), 2);
    // The clock reaches 90 s, where the first timer has no tick, so a third fetch can only come
    // from the restarted one. It also shows that a fetch exactly 60 s old no longer throttles.
    rig.backend.clock.advance(30s);
    QTRY_COMPARE(rig.userFetches(), 3);
  }

  void expiredRefreshTokenAtStartupSignsOutBeforeAnyCall() {
    UserProviderRig rig;
    // Both lifetimes, 1 s and 2 s, are over once the clock has moved by 3 s.
    rig.backend.signIn(1'000, 2'000);
    rig.backend.clock.advance(3s);
    // Start-up: a fresh AuthService restores the stored session.
    auto& backend = rig.backend;
    // The new service shares the old store and clock, so its session can only come from what was
    // stored.
    backend.auth = std::make_shared<AuthService>(
        nullptr, backend.backendClient(), std::make_shared<SessionStorage>(backend.store.client()),
        backend.clock);
    runTask(backend.auth->init());
    // Restoring does not judge expiry: the session is still there now, and it is the provider's
    // init() below that clears it.
    QVERIFY(backend.auth->session().has_value());
    test::DiagnosticsCapture diagnostics;

    UserProvider& provider = rig.provider();
    runTask(provider.init());

    QVERIFY(!provider.isAuthorized());
    QCOMPARE(diagnostics.messages(),
             QStringList{"Session cleared at startup: refresh token expired"});
    QTRY_COMPARE(rig.routerRefreshes, 1);
    QVERIFY(!provider.user().has_value());
    // Without a session no refresh timer may be left running.
    QCOMPARE(rig.backend.clock.pendingTimers(), 0);
    QTest::qWait(50);
    QCOMPARE(rig.userFetches(), 0);
    // An expired refresh token is not even tried against the backend.
    QCOMPARE(rig.backend.server->refreshCalls(), 0);
  }

  // The second record breaks off after a key, and the third is valid JSON whose id is a string.
  // Both must count as no cached user, not as an error.
  void startupShowsTheCachedUserUntilTheFetchAnswers_data() {
    QTest::addColumn<QString>("cached");
    QTest::addColumn<qint64>("cachedId");  // 0: none
    QTest::newRow("valid record") << R"({"id":77,"email":"cached@tavrin.test"})" << qint64(77);
    QTest::newRow("not JSON") << "{\"id\":77,\"email\"" << qint64(0);
    QTest::newRow("wrong type") << R"({"id":"77","email":"cached@tavrin.test"})" << qint64(0);
  }

  void startupShowsTheCachedUserUntilTheFetchAnswers() {
    QFETCH(QString, cached);
    QFETCH(qint64, cachedId);
    UserProviderRig rig;
    // Stored ahead of init(), which is where the cached record is read.
    rig.backend.store.values.insert(PreferencesService::kUserKey, cached);
    const SessionModel session = rig.backend.signIn(kHour);
    const auto devUser = rig.backend.server->userByEmail("test@tavrin.test");
    QVERIFY(devUser.has_value());
    UserProvider& provider = rig.provider();

    runTask(provider.init());
    // Checked before waiting for the fetch, so 77 can only be the cached record; 0 stands for no
    // user.
    QCOMPARE(provider.user() ? provider.user()->id : 0, cachedId);
    QCOMPARE(provider.userData().isNull(), cachedId == 0);

    // The fetched record replaces the cached one, or fills the gap where that was unusable.
    QTRY_COMPARE(provider.user() ? provider.user()->id : 0, devUser->id);
    QCOMPARE(provider.userData().toMap().value("email").toString(), devUser->email);
    QTRY_VERIFY(
        rig.backend.store.values.value(PreferencesService::kUserKey).contains(devUser->email));
    // The record is written back to the backend rig's store, and rig.store must not receive a
    // copy.
    QVERIFY(!rig.store->contains(PreferencesService::kUserKey));
  }

  void failedFetchKeepsTheRecord() {
    UserProviderRig rig;
    rig.backend.signIn(kHour);
    UserProvider& provider = rig.provider();
    runTask(provider.fetchUser(true));
    const auto before = provider.user();
    QVERIFY(before.has_value());

    rig.backend.server->setFault(kUserPath, devserver::Fault{500});
    runTask(provider.fetchUser(true));
    // Two requests show that the second fetch really went out and failed, and was not throttled.
    // The old record then stays, without a notice.
    QCOMPARE(rig.userFetches(), 2);
    QCOMPARE(provider.user(), before);
    QVERIFY(rig.notices.isEmpty());
  }

  void answerOfAnEndedSessionIsDropped() {
    UserProviderRig rig;
    rig.backend.signIn(kHour);
    UserProvider& provider = rig.provider();
    rig.backend.server->setFault(kUserPath, devserver::Fault{0, 300});

    // Started but not awaited, so the logout runs while the answer is outstanding. The task is
    // move-only, hence the std::move when it is finally waited for.
    QCoro::Task<void> fetching = provider.fetchUser(true);
    runTask(rig.backend.auth->logout());
    runTask(std::move(fetching));

    QCOMPARE(rig.userFetches(), 1);
    QVERIFY(!provider.user().has_value());
    // A late answer must not reach the store either, or the signed-out user's record would be left
    // behind in it.
    QVERIFY(!rig.backend.store.values.contains(PreferencesService::kUserKey));
  }

  void followsSignInAndSignOut() {
    UserProviderRig rig;
    UserProvider& provider = rig.provider();
    runTask(provider.init());
    QVERIFY(!provider.isAuthorized());
    QCOMPARE(rig.backend.clock.pendingTimers(), 0);
    QSignalSpy changes(&provider, &UserProvider::changed);

    // Nothing is called on the provider here: it has to notice the new session itself, fetch the
    // record and start the timer.
    rig.backend.signIn(kHour);
    QTRY_VERIFY(provider.user().has_value());
    QVERIFY(provider.isAuthorized());
    QCOMPARE(rig.userFetches(), 1);
    QCOMPARE(rig.backend.clock.pendingTimers(), 1);
    QVERIFY(changes.size() >= 2);  // the session, then the record

    runTask(rig.backend.auth->logout());
    QTRY_COMPARE(rig.routerRefreshes, 1);
    QVERIFY(!provider.isAuthorized());
    QVERIFY(!provider.user().has_value());
    QCOMPARE(rig.backend.clock.pendingTimers(), 0);
  }

  void deleteAccount_data() {
    QTest::addColumn<int>("failStatus");  // 0: the backend deletes
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<QString>("diagnostic");
    QTest::newRow("deleted") << 0 << false << QStringList{} << "Session cleared: account deleted";
    QTest::newRow("backend fails")
        << 500 << true << QStringList{"failed_to_delete_account"} << QString();
  }

  void deleteAccount() {
    QFETCH(int, failStatus);
    QFETCH(bool, signedIn);
    QFETCH(QStringList, notices);
    QFETCH(QString, diagnostic);
    UserProviderRig rig;
    rig.backend.signIn(kHour);
    UserProvider& provider = rig.provider();
    runTask(provider.init());
    // Lets the start-up fetch finish first, so that its answer cannot mix with the deletion.
    QTRY_VERIFY(provider.user().has_value());
    if (failStatus != 0) rig.backend.server->setFault("/backend/users/delete", {failStatus});
    test::DiagnosticsCapture diagnostics;

    runTask(provider.deleteAccount());

    // The session and its stored token stay or go together: a refused deletion leaves the user
    // signed in, with a notice.
    QCOMPARE(provider.isAuthorized(), signedIn);
    QCOMPARE(rig.backend.store.values.contains(SessionStorage::kAccessTokenKey), signedIn);
    QCOMPARE(rig.errorNotices(), notices);
    QCOMPARE(diagnostics.messages(),
             diagnostic.isEmpty() ? QStringList{} : QStringList{diagnostic});
    // Polled, since the record may be dropped slightly after the task has finished.
    QTRY_COMPARE(provider.user().has_value(), signedIn);
  }

  void logoutSignsOutEvenWhenTheBackendFails_data() {
    QTest::addColumn<int>("failStatus");
    QTest::addColumn<bool>("keyringLocked");
    QTest::newRow("backend signs out") << 0 << false;
    QTest::newRow("backend fails") << 500 << false;
    QTest::newRow("keyring refuses the removals") << 0 << true;
  }

  void logoutSignsOutEvenWhenTheBackendFails() {
    QFETCH(int, failStatus);
    QFETCH(bool, keyringLocked);
    UserProviderRig rig;
    rig.backend.signIn(kHour);
    UserProvider& provider = rig.provider();
    runTask(provider.fetchUser(true));
    // Waits until the cached user is stored; otherwise finding the store empty after the logout
    // would prove nothing about its removal.
    QTRY_VERIFY(rig.backend.store.values.contains(PreferencesService::kUserKey));
    if (failStatus != 0) rig.backend.server->setFault("/backend/users/logout", {failStatus});
    // Switched on only now, because signing in and caching the user had to change the store first.
    rig.backend.store.failChanges = keyringLocked;
    test::DiagnosticsCapture diagnostics;

    runTask(provider.logout());

    QCOMPARE(rig.backend.server->requestCount("/backend/users/logout"), 1);
    // Holds in each row: neither a failing backend nor a locked keyring keeps the user signed in.
    QVERIFY(!provider.isAuthorized());
    QStringList lines{"User requested logout"};
    if (keyringLocked) {
      // The removal fails, so the token is still stored although the provider is signed out. This
      // is logged, not shown as a notice.
      lines << "Stored session could not be removed: PlatformError";
      QVERIFY(rig.backend.store.values.contains(SessionStorage::kAccessTokenKey));
    } else {
      // The session's keys at once; the cached user (and its address) once the provider hears.
      QTRY_VERIFY(rig.backend.store.values.isEmpty());
    }
    QCOMPARE(diagnostics.messages(), lines);
    QTRY_COMPARE(rig.routerRefreshes, 1);
    QVERIFY(!provider.user().has_value());
    QVERIFY(rig.notices.isEmpty());
  }

  // The pairs mix both actions because they share one running state: a logout is also held back by
  // a deletion, and the other way round.
  void aSecondAccountActionWhileOneRunsSendsNothing_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("deleteStatus");  // 0: the deletion succeeds
    QTest::newRow("delete twice") << "delete"
                                  << "delete" << 0;
    QTest::newRow("delete twice, the first fails") << "delete"
                                                   << "delete" << 500;
    QTest::newRow("log out while deleting") << "delete"
                                            << "logout" << 0;
    QTest::newRow("delete while logging out") << "logout"
                                              << "delete" << 0;
    QTest::newRow("log out twice") << "logout"
                                   << "logout" << 0;
  }

  void aSecondAccountActionWhileOneRunsSendsNothing() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, deleteStatus);
    UserProviderRig rig;
    rig.backend.signIn(kHour);
    UserProvider& provider = rig.provider();
    runTask(provider.fetchUser(true));
    if (deleteStatus != 0) rig.backend.server->setFault("/backend/users/delete", {deleteStatus});
    const auto start = [&provider](const QString& action) {
      return action == QLatin1String("delete") ? provider.deleteAccount() : provider.logout();
    };
    // Adds up both endpoints, so a second action shows whichever of the two it calls.
    const auto requests = [&rig] {
      return rig.backend.server->requestCount("/backend/users/delete") +
             rig.backend.server->requestCount("/backend/users/logout");
    };
    QVERIFY(!provider.isAccountActionRunning());

    // The first one waits for the backend's answer; the second finds it running.
    auto running = start(first);
    QVERIFY(provider.isAccountActionRunning());
    // The second call completes at once without a request, and the check after it makes sure that
    // its end does not clear the first one's running state.
    runTask(start(second));
    QVERIFY(provider.isAccountActionRunning());
    runTask(std::move(running));

    QCOMPARE(requests(), 1);
    QVERIFY(!provider.isAccountActionRunning());
    // Only a failed deletion leaves the session in place; a successful deletion or a logout ends
    // it.
    QCOMPARE(provider.isAuthorized(), deleteStatus != 0);
    if (deleteStatus != 0) {
      // Over: the next press is heard.
      rig.backend.server->clearFaults();
      runTask(provider.deleteAccount());
      QCOMPARE(requests(), 2);
      QVERIFY(!provider.isAuthorized());
    }
  }

  void shareInviteLink_data() {
    QTest::addColumn<bool>("withUser");
    QTest::addColumn<bool>("shareFails");
    QTest::addColumn<bool>("shared");
    QTest::newRow("signed-in user") << true << false << true;
    // There is still a session in this row; what is missing is the user record, because no fetch
    // ran.
    QTest::newRow("no user") << false << false << false;
    QTest::newRow("share facility fails") << true << true << false;
  }

  void shareInviteLink() {
    QFETCH(bool, withUser);
    QFETCH(bool, shareFails);
    QFETCH(bool, shared);
    UserProviderRig rig;
    rig.backend.signIn(kHour);
    UserProvider& provider = rig.provider();
    if (withUser) runTask(provider.fetchUser(true));
    rig.share->fail = shareFails;

    runTask(provider.shareInviteLink());

    // The press is recorded once in each row, whether or not sharing works.
    QCOMPARE(rig.analytics->names, QStringList{"share_invite_link_pressed"});
    if (shared) {
      // The link carries the user's id: for id 77 it would end in "?referral=77".
      const QUrl expected(QStringLiteral("%1?referral=%2")
                              .arg(UserProviderRig::kInviteBase)
                              .arg(provider.user()->id));
      QCOMPARE(rig.share->uris, QList<QUrl>{expected});
      QVERIFY(rig.notices.isEmpty());
    } else {
      QVERIFY(rig.share->uris.isEmpty());
      // A missing user and a failing share facility give the same notice.
      QCOMPARE(rig.errorNotices(), QStringList{"failed_to_generate_invite_link"});
    }
  }
};

// Runs with a core application and no GUI, which still provides the event loop that the timers and
// network answers need.
QTEST_GUILESS_MAIN(TestUserProvider)
#include "tst_user_provider.moc"
