// E-mail code sign-in through AuthApi and AuthService against a scripted backend: the request
// bodies, failure envelopes, and that a failed verification leaves the session untouched.
#include <QJsonDocument>
#include <QtTest>

#include "core/models/user_exception.h"
#include "core/platform/http_client.h"
#include "core/services/auth/auth_service.h"
#include "core/services/auth/session_storage.h"
#include "core/utils/fake_clock.h"
#include "loopback_server.h"
#include "recording_secure_store.h"
#include "task_runner.h"

using namespace tavrin;
using test::LoopbackServer;
using test::RecordedRequest;

namespace {

// Runs AuthService and its AuthApi over real HTTP against a loopback server that returns whatever
// the test last scripted. A test builds a Rig, sets an answer, runs a coroutine to its end and
// then looks at the request the server recorded, the value or exception the caller got, and what
// is left in the session, the secure store and the event count. The fake clock starts at kNow and
// the scripted expiry times are counted from it, so the results do not depend on the day the tests
// run.
const QDateTime kNow(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

// Expiry times are milliseconds since the epoch. With kNow at 12:00 UTC on 1 January 2026, the
// access token runs out 900 seconds later, at 12:15, and the refresh token at 12:00 on 31 January.
QJsonObject sessionJson() {
  return QJsonObject{{"access_token", "access-1"},
                     {"expiresAt", kNow.addSecs(900).toMSecsSinceEpoch()},
                     {"refresh_token", "refresh-1"},
                     {"refreshExpiresAt", kNow.addDays(30).toMSecsSinceEpoch()}};
}

QJsonObject userJson() {
  return QJsonObject{{"id", 7}, {"email", "ann@example.com"}, {"firstName", "Ann"}};
}

// A null argument leaves its key out, so envelope(1) is just {"status":1}, and {} counts as null
// too. An empty array is not null: a failure without messages still carries "errors":[].
QByteArray envelope(int status, QJsonValue response = QJsonValue::Null,
                    QJsonValue errors = QJsonValue::Null) {
  QJsonObject json{{"status", status}};
  if (!response.isNull()) json.insert("response", response);
  if (!errors.isNull()) json.insert("errors", errors);
  return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

// An AuthService on a scripted backend whose answers the test sets.
struct Rig {
  // The handler reads status and body at each request, so an answer set after construction takes
  // effect. Both are declared before server, so they exist before it and outlive it.
  Rig()
      : server([this](const RecordedRequest&) { return LoopbackServer::answer(status, body); }),
        clock(kNow) {
    HttpClientOptions options = HttpClientOptions::backend();
    // The prefix shows up in the recorded targets, as in /backend/auth/request-code.
    options.baseUrl = QUrl(server.baseUrl() + "/backend");
    auth = std::make_shared<AuthService>(nullptr, std::make_shared<HttpClient>(options),
                                         std::make_shared<SessionStorage>(store.client()), clock);
    subscription = auth->authStateChanges().listen([this](const AuthStateChange&) { ++events; });
  }

  // Stays in force for later requests until it is called again.
  void answer(int httpStatus, QByteArray answerBody) {
    status = httpStatus;
    body = std::move(answerBody);
  }

  // An index past the recorded requests gives an empty object, so a request that was never sent
  // shows up as a failed comparison.
  QJsonObject sentJson(int index = 0) const {
    return QJsonDocument::fromJson(server.requests().value(index).body).object();
  }

  int status = 200;
  QByteArray body;
  LoopbackServer server;
  FakeClock clock;
  test::RecordingSecureStore store;
  std::shared_ptr<AuthService> auth;
  // Members are destroyed in reverse order: the subscription goes before the service it listens
  // to, and the service before the store and clock it was built on.
  Subscription subscription;
  int events = 0;
};

// Drops the result but lets an exception through, so that calls with different result types can be
// held in one Task<void>. The task is taken by value and so lives in this coroutine's frame while
// it is awaited.
template <typename T>
QCoro::Task<void> discard(QCoro::Task<T> task) {
  co_await std::move(task);
}

}  // namespace

class TestSignInApi : public QObject {
  Q_OBJECT

 private slots:
  void requestCodeSendsTheAddress() {
    Rig rig;
    rig.answer(200, envelope(1));
    test::runTask(rig.auth->loginWithEmail("ann@example.com"));
    const RecordedRequest sent = rig.server.requests().value(0);
    QCOMPARE(sent.method, QByteArray("POST"));
    QCOMPARE(sent.target, QByteArray("/backend/auth/request-code"));
    QCOMPARE(sent.headers.value("authorization"), QByteArray());
    // Whole objects are compared, so an extra field in the body fails as well.
    QCOMPARE(rig.sentJson(), QJsonObject({{"email", "ann@example.com"}}));
  }

  void verifyCodeInstallsTheSession() {
    Rig rig;
    QJsonObject response = sessionJson();
    response.insert("userDto", userJson());
    rig.answer(200, envelope(1, response));

    const auto user = test::runTask(rig.auth->verifyCode("123456", "WINDOWS", "ann@example.com"));

    QCOMPARE(rig.server.requests().value(0).target, QByteArray("/backend/auth/verify-code"));
    QCOMPARE(
        rig.sentJson(),
        QJsonObject({{"code", "123456"}, {"email", "ann@example.com"}, {"device", "WINDOWS"}}));
    QVERIFY(user);
    QCOMPARE(user->id, qint64(7));
    QCOMPARE(user->email, QString("ann@example.com"));
    QVERIFY(rig.auth->session());
    QCOMPARE(rig.auth->session()->accessToken, QString("access-1"));
    QCOMPARE(rig.auth->sessionGeneration(), 1);
    QCOMPARE(rig.store.values.value("refresh_token_v1"), QString("refresh-1"));
    // Polled, so an event delivered through the event loop after verifyCode has returned still
    // counts.
    QTRY_COMPARE(rig.events, 1);
  }

  void failureEnvelopeRaisesUserException_data() {
    QTest::addColumn<bool>("verify");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("request code, one error") << false << QStringList{"Invalid e-mail address"};
    QTest::newRow("request code, no errors") << false << QStringList{};
    QTest::newRow("verify, two errors") << true << QStringList{"Invalid code", "Try again"};
  }
  void failureEnvelopeRaisesUserException() {
    QFETCH(bool, verify);
    QFETCH(QStringList, errors);
    Rig rig;
    rig.answer(200, envelope(0, QJsonValue::Null, QJsonArray::fromStringList(errors)));
    // Only the chosen call is made. A QCoro task keeps its exception for whoever awaits it, so the
    // try block has to cover runTask, not this line.
    QCoro::Task<void> call = verify ? discard(rig.auth->verifyCode("1", "WINDOWS", "a@b.cd"))
                                    : rig.auth->loginWithEmail("a@b.cd");
    try {
      test::runTask(std::move(call));
      QFAIL("the call succeeded");
    } catch (const UserException& error) {
      QCOMPARE(error.errors(), errors);
    }
    QVERIFY(!rig.auth->session());
  }

  // Whatever goes wrong, a failed verification stores nothing and announces nothing.
  void failedVerificationKeepsTheSession_data() {
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("errorType");
    QTest::newRow("no userDto") << 200 << envelope(1, sessionJson()) << "TypeError";
    QJsonObject noRefresh = sessionJson();
    noRefresh.remove("refresh_token");
    noRefresh.insert("userDto", userJson());
    QTest::newRow("no refresh token") << 200 << envelope(1, noRefresh) << "TypeError";
    QTest::newRow("failure envelope")
        << 200 << envelope(0, {}, QJsonArray{"Wrong code"}) << "UserException";
    // The envelope itself reports success, so the HTTP status alone causes this failure.
    QTest::newRow("HTTP 500") << 500 << envelope(1) << "RequestError";
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << "FormatError";
  }
  void failedVerificationKeepsTheSession() {
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, body);
    QFETCH(QString, errorType);
    Rig rig;
    rig.answer(httpStatus, body);
    try {
      test::runTask(rig.auth->verifyCode("123456", "WINDOWS", "ann@example.com"));
      QFAIL("the verification succeeded");
    } catch (const std::exception& error) {
      QCOMPARE(typeNameOf(error), errorType);
    }
    QVERIFY(!rig.auth->session());
    QCOMPARE(rig.auth->sessionGeneration(), 0);
    QVERIFY(rig.store.calls.isEmpty());
    // An event that must not come cannot be polled for; the short wait gives a late one time to
    // arrive before the count is read.
    QTest::qWait(10);
    QCOMPARE(rig.events, 0);
  }

  // Calls the API object directly, so the parsed answer itself can be checked rather than a
  // session installed by the service.
  void googleLoginSendsTheTokenAndRejectsAFailureEnvelope() {
    Rig rig;
    QJsonObject response = sessionJson();
    response.insert("userDto", userJson());
    rig.answer(200, envelope(1, response));
    const AuthResponseModel answer = test::runTask(rig.auth->api().googleLogin("id-token"));
    QCOMPARE(rig.server.requests().value(0).target, QByteArray("/backend/auth/login/google"));
    QCOMPARE(rig.sentJson(), QJsonObject({{"token", "id-token"}, {"device", "WINDOWS"}}));
    QCOMPARE(answer.session.refreshToken, QString("refresh-1"));
    QCOMPARE(answer.userDto.firstName, std::optional<QString>("Ann"));

    // Unlike the e-mail endpoints, a failure envelope is not a UserException here.
    rig.answer(200, envelope(0, {}, QJsonArray{"Invalid Google token"}));
    QVERIFY_THROWS_EXCEPTION(TypeError, test::runTask(rig.auth->api().googleLogin("id-token")));
  }
};

QTEST_GUILESS_MAIN(TestSignInApi)
#include "tst_sign_in_api.moc"
