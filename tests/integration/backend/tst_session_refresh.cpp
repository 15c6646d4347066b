// Attaching, refreshing and recovering the session against the devserver, over real HTTP.
#include <QtTest>

#include "backend_rig.h"
#include "diagnostics_capture.h"

using namespace tavrin;
using test::BackendRig;

namespace {

// Paths as the devserver sees them, with the /backend prefix. Faults, request counts and recorded
// tokens are all looked up by these strings.
const QString kServers = "/backend/vpn-servers";
const QString kRefresh = "/backend/auth/login/refresh";

// Runs the task and hands back the RequestError it fails with, so a test can inspect its fields. A
// task that succeeds ends in the runtime_error below, and any other exception type passes through;
// both fail the test.
RequestError requestErrorOf(QCoro::Task<void> task) {
  try {
    test::runTask(std::move(task));
  } catch (const RequestError& error) {
    return error;
  }
  throw std::runtime_error("no RequestError");
}

// Turns a task with a result into the Task<void> that requestErrorOf takes. The result is dropped,
// while an exception still passes through the co_await.
template <typename T>
QCoro::Task<void> discard(QCoro::Task<T> task) {
  co_await std::move(task);
}

// QCoro tasks start running when they are created, so the requests are already under way together
// and awaiting them in turn does not put them in sequence. The first failure leaves the loop as an
// exception, so a count is returned only when every task succeeded.
QCoro::Task<int> succeeded(std::vector<QCoro::Task<QList<ServerModel>>> tasks) {
  int count = 0;
  for (auto& task : tasks) {
    co_await std::move(task);
    ++count;
  }
  co_return count;
}

}  // namespace

// Each test signs in on a fresh BackendRig, sends requests through NetworkService, and then
// compares what the devserver saw with the session that AuthService holds and the values in the
// store. The first argument of signIn is the access token's remaining life in milliseconds. A life
// of 60'000 calls for a refresh before sending, while 3'600'000 leaves the token alone until a 403
// arrives.
class TestSessionRefresh : public QObject {
  Q_OBJECT

 private slots:
  // The two rows bracket the margin: with 119 seconds left the token is refreshed before the
  // request goes out, and with 121 it is sent as it is.
  void refreshesOnlyWithinTheMargin_data() {
    QTest::addColumn<int>("secondsLeft");
    QTest::addColumn<int>("refreshes");
    QTest::newRow("119 s left") << 119 << 1;
    QTest::newRow("121 s left") << 121 << 0;
  }
  void refreshesOnlyWithinTheMargin() {
    QFETCH(int, secondsLeft);
    QFETCH(int, refreshes);
    test::DiagnosticsCapture diagnostics;
    BackendRig rig;
    const SessionModel old = rig.signIn(secondsLeft * 1000);
    const auto servers = test::runTask(rig.network()->fetchServers());
    QVERIFY(!servers.isEmpty());
    QCOMPARE(rig.server->refreshCalls(), refreshes);
    // value(0) yields an empty string when no request was recorded, so the comparisons below fail
    // cleanly where an index would be out of range.
    const QString sent = rig.server->bearerTokens(kServers).value(0);
    // The old token may be sent exactly when no refresh was expected, so this one comparison
    // serves both rows.
    QCOMPARE(sent == old.accessToken, refreshes == 0);
    QCOMPARE(sent, rig.auth->session()->accessToken);
    if (refreshes) {
      QCOMPARE(diagnostics.messages(),
               QStringList({"Session refresh started", "Session refresh succeeded"}));
      QCOMPARE(rig.auth->sessionGeneration(),
               1);  // a refresh keeps the generation
      // The refreshed token must reach the store as well as memory.
      QCOMPARE(rig.store.values.value("access_token_v1"), sent);
    }
  }

  void expiredRefreshTokenSignsOut() {
    test::DiagnosticsCapture diagnostics;
    BackendRig rig;
    // The access token is inside the margin, so a refresh is needed, but the refresh token has
    // already expired. The sign-out is therefore decided locally, and neither path receives a
    // request.
    rig.signIn(60'000, -1);
    const RequestError error = requestErrorOf(discard(rig.network()->fetchServers()));
    QCOMPARE(error.message(), QString("Session expired or refresh failed"));
    QCOMPARE(error.kind(), RequestError::Kind::cancelled);
    QVERIFY(!rig.auth->session());
    QVERIFY(rig.store.values.isEmpty());
    QCOMPARE(rig.server->refreshCalls(), 0);
    QCOMPARE(rig.server->requestCount(kServers), 0);
    QCOMPARE(diagnostics.messages(), QStringList{"Session cleared: refresh token expired"});
  }

  void noSessionRejectsAuthorisedRequests() {
    BackendRig rig;
    // Nobody has signed in on this rig, so the call is rejected for want of a token. It is already
    // a Task<void> and needs no discard.
    const RequestError error = requestErrorOf(rig.network()->logout());
    QCOMPARE(error.message(), QString("No active session"));
    QCOMPARE(error.kind(), RequestError::Kind::cancelled);
  }

  void concurrentRequestsShareOneRefresh() {
    BackendRig rig;
    const SessionModel old = rig.signIn(60'000);
    const auto network = rig.network();
    std::vector<QCoro::Task<QList<ServerModel>>> requests;
    // All ten calls are started before runTask waits for any of them, so each finds the same token
    // with 60 seconds left. They have to join one refresh and not start ten.
    for (int i = 0; i < 10; ++i) requests.push_back(network->fetchServers());
    QCOMPARE(test::runTask(succeeded(std::move(requests))), 10);
    QCOMPARE(rig.server->refreshCalls(), 1);
    const QStringList sent = rig.server->bearerTokens(kServers);
    QCOMPARE(sent.size(), 10);
    // All ten requests carry one token, and the next check shows it is not the old one.
    QCOMPARE(sent.count(sent.first()), 10);
    QVERIFY(sent.first() != old.accessToken);
  }

  void two403sUnderOneTokenShareOneRefreshAndRetryOnce() {
    test::DiagnosticsCapture diagnostics;
    BackendRig rig;
    const SessionModel old = rig.signIn(3'600'000);
    // Both first attempts are refused. The token has an hour left, so the refresh can only come
    // from the 403s and not from the margin.
    rig.server->forbidNext(2);
    const auto network = rig.network();
    std::vector<QCoro::Task<QList<ServerModel>>> requests;
    requests.push_back(network->fetchServers());
    requests.push_back(network->fetchServers());
    QCOMPARE(test::runTask(succeeded(std::move(requests))), 2);
    QCOMPARE(rig.server->refreshCalls(), 1);
    const QStringList sent = rig.server->bearerTokens(kServers);
    // Two requests, each sent once and retried once, make four. The first two carry the old token
    // and the last two the refreshed one.
    QCOMPARE(sent.size(), 4);
    QCOMPARE(sent.mid(0, 2), QStringList({old.accessToken, old.accessToken}));
    QCOMPARE(sent.mid(2), QStringList(2, rig.auth->session()->accessToken));
    // Each refused request logs its own recovery line, even though the two share a single refresh.
    QCOMPARE(diagnostics.messages().count(
                 "HTTP 403 on /backend/vpn-servers; attempting session recovery"),
             2);
  }

  void retriedRequestRefusedAgainIsPassedOn() {
    BackendRig rig;
    rig.signIn(3'600'000);
    // With only one request in play, the two refusals hit its first attempt and its retry. The
    // second 403 must not start another recovery, hence two sends and one refresh.
    rig.server->forbidNext(2);
    const RequestError error = requestErrorOf(discard(rig.network()->fetchServers()));
    QCOMPARE(error.statusCode(), std::optional<int>(403));
    QVERIFY(error.request().flag(request_extra::kRetriedAfter403));
    QCOMPARE(rig.server->requestCount(kServers), 2);
    QCOMPARE(rig.server->refreshCalls(), 1);
    // The refresh itself worked, so a second refusal is no reason to end the session.
    QVERIFY(rig.auth->session());
  }

  // A refused request whose recovery cannot end in a retry gets its own refusal back.
  void unrecoveredRefusalIsPassedOn_data() {
    QTest::addColumn<int>("refusal");
    QTest::addColumn<int>("refreshStatus");  // forced on the refresh; 0 leaves it working
    QTest::addColumn<int>("refreshes");
    QTest::addColumn<bool>("signedIn");
    // Only a 403 leads to recovery; a 401 goes straight back to the caller without a refresh.
    QTest::newRow("401 starts no recovery") << 401 << 0 << 0 << true;
    // A 500 on the refresh leaves the user signed in, while the 401 in the next row ends the
    // session.
    QTest::newRow("refresh fails otherwise") << 403 << 500 << 1 << true;
    QTest::newRow("refresh refused") << 403 << 401 << 1 << false;
  }
  void unrecoveredRefusalIsPassedOn() {
    QFETCH(int, refusal);
    QFETCH(int, refreshStatus);
    QFETCH(int, refreshes);
    QFETCH(bool, signedIn);
    BackendRig rig;
    rig.signIn(3'600'000);
    // The fields are status, delayMs, malformed, statusZero and remaining, in that order. A
    // remaining of 1 spends the fault on the first request, so a wrongly sent retry would get
    // through and show up in the request count.
    rig.server->setFault(kServers, devserver::Fault{refusal, 0, false, false, 1});
    if (refreshStatus) {
      rig.server->setFault(kRefresh, devserver::Fault{refreshStatus, 0, false, false, -1});
    }
    const RequestError error = requestErrorOf(discard(rig.network()->fetchServers()));
    // The caller sees the status of its own request, not the 500 or 401 that the refresh met.
    QCOMPARE(error.statusCode(), std::optional<int>(refusal));
    QVERIFY(!error.request().flag(request_extra::kRetriedAfter403));
    QCOMPARE(rig.server->requestCount(kRefresh), refreshes);
    QCOMPARE(rig.server->requestCount(kServers), 1);
    QCOMPARE(rig.auth->session().has_value(), signedIn);
  }

  // A store that refuses to forget the expired session does not keep it alive: the sign-out ends
  // the session in memory all the same, and the request fails as one without a session, unsent.
  void aStoreRefusingTheSignOutStillEndsTheSession() {
    BackendRig rig;
    rig.signIn(60'000, -1);
    // Set only after signIn, so that the sign-in itself can still be stored.
    rig.store.failChanges = true;
    const RequestError error = requestErrorOf(discard(rig.network()->fetchServers()));
    QCOMPARE(error.kind(), RequestError::Kind::cancelled);
    QCOMPARE(rig.server->requestCount(kServers), 0);
    QVERIFY(!rig.auth->session().has_value());
  }

  // These three calls do not opt in to recovery. The same 403 that makes fetchServers refresh and
  // retry is handed back at once here, with no refresh and no log line.
  void refusalWithoutRecoveryFlagPassesUntouched_data() {
    QTest::addColumn<int>("operation");
    QTest::newRow("logout") << 0;
    QTest::newRow("delete") << 1;
    QTest::newRow("country request") << 2;
  }
  void refusalWithoutRecoveryFlagPassesUntouched() {
    QFETCH(int, operation);
    test::DiagnosticsCapture diagnostics;
    BackendRig rig;
    const SessionModel session = rig.signIn(3'600'000);
    rig.server->forbidNext(1);
    const auto network = rig.network();
    QCoro::Task<void> call = operation == 0   ? network->logout()
                             : operation == 1 ? network->deleteAccount()
                                              : network->requestCountry("Chile");
    const RequestError error = requestErrorOf(std::move(call));
    QCOMPARE(error.statusCode(), std::optional<int>(403));
    QCOMPARE(rig.server->refreshCalls(), 0);
    // Comparing the whole session shows that nothing in it was replaced or renewed.
    QCOMPARE(rig.auth->session(), std::optional<SessionModel>(session));
    QVERIFY(diagnostics.messages().filter("HTTP 403").isEmpty());
  }

  // Neither an answer that cannot be decoded nor a server error says that the refresh token is
  // bad, so the session stays. In the first row status 0 forces no HTTP status and statusZero
  // spoils the envelope instead, which is why the logged type is TypeError.
  void refreshFailureOtherThanRefusalKeepsTheSession_data() {
    QTest::addColumn<bool>("statusZero");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");
    QTest::newRow("status 0 envelope") << true << 0 << "Session refresh failed: TypeError";
    QTest::newRow("HTTP 500") << false << 500 << "Session refresh failed: RequestError";
  }
  void refreshFailureOtherThanRefusalKeepsTheSession() {
    QFETCH(bool, statusZero);
    QFETCH(int, status);
    QFETCH(QString, line);
    test::DiagnosticsCapture diagnostics;
    BackendRig rig;
    const SessionModel session = rig.signIn(60'000);
    // A remaining of -1 keeps the fault in force, as the direct refreshSession call below must
    // fail as well.
    rig.server->setFault(kRefresh, devserver::Fault{status, 0, false, statusZero, -1});

    const RequestError error = requestErrorOf(discard(rig.network()->fetchServers()));
    QCOMPARE(error.message(), QString("Failed to refresh token"));
    // The kind separates this case from a lost session, which is reported as cancelled.
    QCOMPARE(error.kind(), RequestError::Kind::connectionError);
    // Rethrowing is how the type held in the cause's exception_ptr can be checked.
    QVERIFY_THROWS_EXCEPTION(FailedToRefreshTokenException, std::rethrow_exception(error.cause()));
    QVERIFY_THROWS_EXCEPTION(FailedToRefreshTokenException,
                             test::runTask(rig.auth->refreshSession()));
    QCOMPARE(rig.auth->session(), std::optional<SessionModel>(session));
    // Only the first two lines are compared, because the second refreshSession call logs lines of
    // its own.
    QCOMPARE(diagnostics.messages().first(), QString("Session refresh started"));
    QCOMPARE(diagnostics.messages().at(1), line);
  }

  // A 401 or 403 from the refresh endpoint means that the refresh token itself was refused. Unlike
  // the failures above, this clears the session in memory and in the store.
  void refreshRefusalSignsOut_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("401") << 401;
    QTest::newRow("403") << 403;
  }
  void refreshRefusalSignsOut() {
    QFETCH(int, status);
    test::DiagnosticsCapture diagnostics;
    BackendRig rig;
    rig.signIn(60'000);
    rig.server->setFault(kRefresh, devserver::Fault{status, 0, false, false, -1});
    const RequestError error = requestErrorOf(discard(rig.network()->fetchServers()));
    QCOMPARE(error.message(), QString("Session expired or refresh failed"));
    QVERIFY(!rig.auth->session());
    QVERIFY(rig.store.values.isEmpty());
    QCOMPARE(diagnostics.messages(),
             QStringList({"Session refresh started",
                          QString("Session refresh rejected: HTTP %1").arg(status)}));
  }

  // An answer to a refresh begun under an earlier session must not touch what came after it: it
  // may not bring back a session that was logged out, nor overwrite or end a newer one.
  void lateRefreshAnswerIsDropped_data() {
    QTest::addColumn<int>("status");  // 0: the refresh succeeds
    QTest::addColumn<bool>("newSignIn");
    QTest::newRow("success after logout") << 0 << false;
    QTest::newRow("success after new sign-in") << 0 << true;
    QTest::newRow("refusal after new sign-in") << 401 << true;
  }
  void lateRefreshAnswerIsDropped() {
    QFETCH(int, status);
    QFETCH(bool, newSignIn);
    test::DiagnosticsCapture diagnostics;
    BackendRig rig;
    rig.signIn(60'000);
    // The 300 ms delay holds the refresh answer back while the logout and the new sign-in take
    // place.
    rig.server->setFault(kRefresh, devserver::Fault{status, 300, false, false, -1});
    // The task starts here and is awaited only at the end, so the refresh begins under the old
    // session.
    auto refresh = rig.auth->refreshSession();
    test::runTask(rig.auth->logout());
    std::optional<SessionModel> replacement;
    if (newSignIn) replacement = rig.signIn(3'600'000);
    test::runTask(std::move(refresh));
    // replacement stays empty in the row without a new sign-in, so the same check covers both
    // being signed out and holding the newer session.
    QCOMPARE(rig.auth->session(), replacement);
    QCOMPARE(rig.store.values.value("access_token_v1"),
             replacement ? replacement->accessToken : QString());
    QVERIFY(!diagnostics.messages().contains("Session refresh succeeded"));
  }

  void refusalEarnedUnderAnOlderSessionIsNotRecovered() {
    BackendRig rig;
    rig.signIn(3'600'000);
    rig.server->setFault(kServers, devserver::Fault{403, 300, false, false, 1});
    auto request = rig.network()->fetchServers();
    // Waits until the server has the request, so that it surely went out under the first session
    // before the second sign-in. The 300 ms delay keeps its refusal pending meanwhile.
    QTRY_COMPARE(rig.server->requestCount(kServers), 1);
    rig.signIn(3'600'000);  // a new sign-in while the refusal is on its way
    const RequestError error = requestErrorOf(discard(std::move(request)));
    QCOMPARE(error.statusCode(), std::optional<int>(403));
    // A 403 would normally start a refresh, but this one was earned with a token that is no longer
    // current. Refreshing would spend the new session's token on an old refusal.
    QCOMPARE(rig.server->refreshCalls(), 0);
    QCOMPARE(rig.server->requestCount(kServers), 1);
  }
};

QTEST_GUILESS_MAIN(TestSessionRefresh)
#include "tst_session_refresh.moc"
