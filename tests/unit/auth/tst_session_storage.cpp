/*
 * Checks how a session is written to, read from and removed from the secure store, and how
 * AuthService behaves when that store is damaged, locked or absent. Calls go through the real
 * SecureStorage client to an in-memory RecordingSecureStore, which keeps their order and can be
 * told to fail. Restarts are played by building a second Start over the same store and preferences
 * file, so only what was stored passes from one to the next. Log lines are compared in full, so a
 * changed wording breaks these tests.
 */
#include <QtTest>

#include "core/platform/preferences_store.h"
#include "core/services/auth/auth_service.h"
#include "core/services/auth/session_storage.h"
#include "core/services/preferences_service.h"
#include "core/utils/fake_clock.h"
#include "diagnostics_capture.h"
#include "recording_secure_store.h"
#include "task_runner.h"

using namespace tavrin;

namespace {

// The order matters: saving and clearing must go through the keys in this sequence, as each()
// spells out for the comparisons.
const QStringList kKeys{"access_token_v1", "access_expiration_time_v1", "refresh_token_v1",
                        "refresh_expiration_time_v1"};

QStringList each(const QString& verb) {
  QStringList calls;
  for (const QString& key : kKeys) calls.append(verb + ' ' + key);
  return calls;
}

// One start of the application: the preferences file at `path` and the session over `store`.
struct Start {
  // Only the preferences are loaded here. The test calls auth.init() itself, so it can set up
  // failures and log capture first.
  Start(const QString& path, test::RecordingSecureStore& store, Clock& clock)
      : preferences(std::make_shared<PreferencesService>(std::make_shared<PreferencesStore>(path),
                                                         store.client())),
        auth(nullptr, nullptr, std::make_shared<SessionStorage>(store.client()), clock,
             preferences) {
    test::runTask(preferences->init());
  }
  // Must stay declared before `auth`: members are built in order of declaration, and `auth` is
  // handed this pointer.
  std::shared_ptr<PreferencesService> preferences;
  AuthService auth;
};

}  // namespace

class TestSessionStorage : public QObject {
  Q_OBJECT

 private slots:
  void savesInOrderAndReadsBack() {
    test::RecordingSecureStore store;
    SessionStorage storage(store.client());
    const SessionModel session{"access", QDateTime::fromMSecsSinceEpoch(1765800000123), "refresh",
                               QDateTime::fromMSecsSinceEpoch(-1)};
    test::runTask(storage.saveSession(session));
    QCOMPARE(store.calls, each("write"));
    QCOMPARE(store.values.value("access_expiration_time_v1"), QString("1765800000123"));
    // A time before 1970 is stored as a plain negative number and has to survive the way back.
    QCOMPARE(store.values.value("refresh_expiration_time_v1"), QString("-1"));
    QCOMPARE(test::runTask(storage.readSession()), std::optional<SessionModel>(session));

    // The read above was recorded too, so the list is emptied before the deletes are compared.
    store.calls.clear();
    test::runTask(storage.clearSession());
    QCOMPARE(store.calls, each("delete"));
    QVERIFY(store.values.isEmpty());
  }

  void damagedCopyIsClearedWithItsLine_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");  // empty: the key is missing
    QTest::addColumn<QString>("line");
    const QString missing = "Stored session missing or incomplete";
    const QString invalid = "Stored session has invalid expiration timestamps";
    QTest::newRow("no access token") << "access_token_v1" << QString() << missing;
    QTest::newRow("no refresh expiry") << "refresh_expiration_time_v1" << QString() << missing;
    QTest::newRow("abc expiry") << "access_expiration_time_v1"
                                << "abc" << invalid;
    QTest::newRow("fraction") << "refresh_expiration_time_v1"
                              << "12.5" << invalid;
    // A well-formed integer can still be refused: this many milliseconds is about 285,000 years.
    QTest::newRow("beyond dates") << "access_expiration_time_v1"
                                  << "9000000000000000" << invalid;
  }
  void damagedCopyIsClearedWithItsLine() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, line);
    test::DiagnosticsCapture diagnostics;
    test::RecordingSecureStore store;
    store.values = {{"access_token_v1", "a"},
                    {"access_expiration_time_v1", "100"},
                    {"refresh_token_v1", "r"},
                    {"refresh_expiration_time_v1", "200"}};
    if (value.isEmpty()) {
      store.values.remove(key);
    } else {
      store.values.insert(key, value);
    }
    SessionStorage storage(store.client());
    QVERIFY(!test::runTask(storage.readSession()));
    // One bad entry discards all four, so no half session is left for a later read.
    QVERIFY(store.values.isEmpty());
    QCOMPARE(diagnostics.messages(), QStringList{line});
  }

  void startUpWithDamagedCopyIsSignedOut() {
    test::DiagnosticsCapture diagnostics;
    test::RecordingSecureStore store;
    store.values = {{"access_token_v1", "a"},
                    {"access_expiration_time_v1", "abc"},
                    {"refresh_token_v1", "r"},
                    {"refresh_expiration_time_v1", "200"}};
    AuthService auth(nullptr, nullptr, std::make_shared<SessionStorage>(store.client()));
    test::runTask(auth.init());
    QVERIFY(!auth.session());
    QVERIFY(store.values.isEmpty());
    // The reason is logged by the read, then the outcome by the start-up; damage is not an error
    // for init(), which ends normally.
    QCOMPARE(diagnostics.messages(),
             QStringList(
                 {"Stored session has invalid expiration timestamps", "Session restored: false"}));
  }

  void startUpWithoutReachableStoreIsSignedOut() {
    test::DiagnosticsCapture diagnostics;
    test::RecordingSecureStore store;
    // Here the read itself fails, unlike a store that answers but holds nothing. init() must
    // absorb the PlatformError and start signed out.
    store.unavailable = true;
    AuthService auth(nullptr, nullptr, std::make_shared<SessionStorage>(store.client()));
    test::runTask(auth.init());
    QVERIFY(!auth.session());
    QCOMPARE(diagnostics.messages(), QStringList({"Stored session could not be read: PlatformError",
                                                  "Session restored: false"}));
  }

  void setSessionAndLogoutStoreInOrderThenNotify() {
    test::RecordingSecureStore store;
    FakeClock clock;
    AuthService auth(nullptr, nullptr, std::make_shared<SessionStorage>(store.client()), clock);
    int changes = 0;
    const auto subscription =
        auth.authStateChanges().listen([&](const AuthStateChange&) { ++changes; });
    const SessionModel session{"a", clock.now().addSecs(600), "r", clock.now().addDays(1)};
    auto save = auth._setSession(session);
    // Queued behind nothing, but started; the logout waits for it.
    auto clear = auth.logout();
    // Both operations were requested before either was awaited, so the four writes coming before
    // the four deletes shows that they do not interleave.
    test::runTask(std::move(save));
    test::runTask(std::move(clear));
    QCOMPARE(store.calls, each("write") + each("delete"));
    // Signing in and signing out each raise the generation by one.
    QCOMPARE(auth.sessionGeneration(), 2);
    // Polled with the event loop running, as a notification may arrive after the operation has
    // ended.
    QTRY_COMPARE(changes, 2);

    // A failed job fails its operation, sends no change and keeps the queue going.
    store.failChanges = true;
    QVERIFY_THROWS_EXCEPTION(PlatformError, test::runTask(auth._setSession(session)));
    // The session is in force in memory although saving it failed: the caller gets the error but
    // is not signed out.
    QCOMPARE(auth.session(), std::optional<SessionModel>(session));
    store.failChanges = false;
    test::runTask(auth.logout());
    // Three and not four: the failed save sent no change, only this logout did.
    QTRY_COMPARE(changes, 3);
  }

  // A keyring that refuses the removals must neither keep the user signed in now nor sign them
  // back in at the next start.
  void refusedSignOutEndsTheSessionAndIsFinishedAtTheNextStart_data() {
    QTest::addColumn<bool>("refusedAtSignOut");
    QTest::addColumn<bool>("refusedAtNextStart");
    QTest::newRow("store works") << false << false;
    QTest::newRow("refused, then unlocked") << true << false;
    QTest::newRow("refused both times") << true << true;
  }
  // Plays a sign-out in a first start and looks at what a second one makes of it. A refused
  // removal leaves a pending mark in the preferences, and the next init() uses that mark to try
  // the removal again instead of restoring the session.
  void refusedSignOutEndsTheSessionAndIsFinishedAtTheNextStart() {
    QFETCH(bool, refusedAtSignOut);
    QFETCH(bool, refusedAtNextStart);
    test::RecordingSecureStore store;
    FakeClock clock;
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.ini");
    const QString removalFailed = "Stored session could not be removed: PlatformError";
    {
      Start first(path, store, clock);
      test::runTask(
          first.auth._setSession({"a", clock.now().addSecs(600), "r", clock.now().addDays(1)}));
      // Stands for the stored user, which a sign-out has to remove as well: the store is expected
      // to be completely empty afterwards.
      store.values.insert(PreferencesService::kUserKey, "{}");
      int changes = 0;
      const auto subscription =
          first.auth.authStateChanges().listen([&](const AuthStateChange&) { ++changes; });
      // Created after the sign-in, so it holds only the lines that the logout writes.
      test::DiagnosticsCapture diagnostics;
      store.failChanges = refusedAtSignOut;

      // Does not throw even when the store refuses, whereas _setSession() passes such an error on
      // to its caller.
      test::runTask(first.auth.logout());

      QVERIFY(!first.auth.session());
      QTRY_COMPARE(changes, 1);
      QCOMPARE(store.values.isEmpty(), !refusedAtSignOut);
      // The mark is set only when something was left behind; a sign-out that worked leaves none.
      QCOMPARE(first.preferences->isSignOutPending(), refusedAtSignOut);
      QCOMPARE(diagnostics.messages(),
               refusedAtSignOut ? QStringList{removalFailed} : QStringList{});
    }

    // The next start knows only what reached the disk.
    store.failChanges = refusedAtNextStart;
    // The capture in the block above is gone by now. Its destructor resets the shared log state,
    // so two captures must not overlap.
    test::DiagnosticsCapture diagnostics;
    Start next(path, store, clock);
    test::runTask(next.auth.init());

    QVERIFY(!next.auth.session());
    // Data remains only if both attempts were refused. With `refusedAtSignOut` true and
    // `refusedAtNextStart` false, the second attempt empties the store and clears the mark.
    const bool left = refusedAtSignOut && refusedAtNextStart;
    QCOMPARE(store.values.isEmpty(), !left);
    QCOMPARE(next.preferences->isSignOutPending(), left);
    QStringList expected;
    if (refusedAtSignOut) {
      expected << (left ? removalFailed : "Earlier sign-out finished");
    } else {
      // After a sign-out that worked there is no mark, so init() reads the store as usual and
      // finds it empty.
      expected << "Stored session missing or incomplete";
    }
    QCOMPARE(diagnostics.messages(), expected << "Session restored: false");
  }

  // A new session replaces what the refused sign-out left, so the next start keeps it.
  void signInAfterRefusedSignOutIsRestoredAtTheNextStart() {
    test::RecordingSecureStore store;
    FakeClock clock;
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.ini");
    const SessionModel session{"b", clock.now().addSecs(600), "r2", clock.now().addDays(1)};
    {
      Start first(path, store, clock);
      test::runTask(
          first.auth._setSession({"a", clock.now().addSecs(600), "r", clock.now().addDays(1)}));
      store.failChanges = true;
      // Leaves the old session in the store and the pending mark in the preferences, which is the
      // state the new sign-in has to replace.
      test::runTask(first.auth.logout());
      store.failChanges = false;
      test::runTask(first.auth._setSession(session));
      // If the mark outlived the sign-in, the next init() would finish the old sign-out and delete
      // the new session with it.
      QVERIFY(!first.preferences->isSignOutPending());
    }
    Start next(path, store, clock);
    test::runTask(next.auth.init());
    // The values must be those of the second sign-in, "b" and "r2", not the "a" and "r" that the
    // refused removal left behind.
    QCOMPARE(next.auth.session(), std::optional<SessionModel>(session));
  }
};

QTEST_GUILESS_MAIN(TestSessionStorage)
#include "tst_session_storage.moc"
