// UserProvider's sign-in steps: the notices each failure shows, the busy flag, resending and the
// guard against a second attempt.
#include <QTcpServer>
#include <QtTest>

#include "loopback_server.h"
#include "user_provider_rig.h"

using namespace tavrin;
using test::LoopbackServer;
using test::runTask;
using test::UserProviderRig;

namespace {

const QString kRequestCode = QStringLiteral("/backend/auth/request-code");
const QString kVerifyCode = QStringLiteral("/backend/auth/verify-code");
const QString kEmail = QStringLiteral("someone@tavrin.test");

// Where the sign-in calls go instead of the devserver.
enum class Backend { devserver, unreachable, scripted };

// Answers every request with one envelope.
class ScriptedBackend {
 public:
  explicit ScriptedBackend(QByteArray envelope)
      : server([envelope](const test::RecordedRequest&) {
          return LoopbackServer::answer(200, envelope);
        }) {}
  LoopbackServer server;
};

// A port on which nothing listens.
QString unreachableBaseUrl() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 port = probe.serverPort();
  probe.close();
  return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// Points the rig's AuthService at `baseUrl`; call before the provider is built.
void useAuthBackend(UserProviderRig& rig, const QString& baseUrl) {
  HttpClientOptions options = HttpClientOptions::backend();
  options.baseUrl = QUrl(baseUrl + "/backend");
  auto& backend = rig.backend;
  backend.auth = std::make_shared<AuthService>(
      nullptr, std::make_shared<HttpClient>(options),
      std::make_shared<SessionStorage>(backend.store.client()), backend.clock);
}

// The devserver fault a row names: "" none, "500", "statusZero", "malformed".
std::optional<devserver::Fault> faultNamed(const QString& name) {
  if (name == QLatin1String("500")) return devserver::Fault{500};
  if (name == QLatin1String("statusZero")) return devserver::Fault{0, 0, false, true};
  if (name == QLatin1String("malformed")) return devserver::Fault{0, 0, true};
  return std::nullopt;
}

}  // namespace

class TestUserSignIn : public QObject {
  Q_OBJECT

 private:
  // The isLoading values seen on each change notification.
  QList<bool> _loading;

  void follow(UserProvider& provider) {
    _loading.clear();
    connect(&provider, &UserProvider::changed, this,
            [this, &provider] { _loading.append(provider.isLoading()); });
  }

 private slots:
  void loginWithEmail_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<int>("backend");
    QTest::addColumn<QByteArray>("envelope");  // scripted answer
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QStringList>("notices");
    const QString none;
    const int devserver = int(Backend::devserver);

    QTest::newRow("code sent") << kEmail << devserver << QByteArray() << none << true
                               << QStringList{};
    QTest::newRow("domain without a dot") << "someone@localhost" << devserver << QByteArray()
                                          << none << false << QStringList{"incorrect_email"};
    QTest::newRow("failure envelope") << kEmail << devserver << QByteArray()
                                      << "statusZero" << false
                                      << QStringList{"Forced failure envelope"};
    QTest::newRow("failure envelope without texts")
        << kEmail << int(Backend::scripted) << QByteArray(R"({"status":0,"errors":[]})") << none
        << false << QStringList{"authorization_failed"};
    QTest::newRow("HTTP 500") << kEmail << devserver << QByteArray()
                              << "500" << false
                              << QStringList{"authorization_failed"};
    QTest::newRow("malformed answer") << kEmail << devserver << QByteArray()
                                      << "malformed" << false
                                      << QStringList{"authorization_failed"};
    QTest::newRow("network failure") << kEmail << int(Backend::unreachable) << QByteArray() << none
                                     << false << QStringList{"authorization_failed"};
  }

  void loginWithEmail() {
    QFETCH(QString, email);
    QFETCH(int, backend);
    QFETCH(QByteArray, envelope);
    QFETCH(QString, fault);
    QFETCH(bool, sent);
    QFETCH(QStringList, notices);
    UserProviderRig rig;
    std::optional<ScriptedBackend> scripted;
    if (Backend(backend) == Backend::scripted) {
      scripted.emplace(envelope);
      useAuthBackend(rig, scripted->server.baseUrl());
    } else if (Backend(backend) == Backend::unreachable) {
      useAuthBackend(rig, unreachableBaseUrl());
    }
    if (const auto injected = faultNamed(fault)) rig.backend.server->setFault(kRequestCode, *injected);
    UserProvider& provider = rig.provider();
    follow(provider);

    QCOMPARE(runTask(provider.loginWithEmail(email)), sent);

    QCOMPARE(rig.errorNotices(), notices);
    QVERIFY(!provider.isLoading());
    const bool checked = notices != QStringList{"incorrect_email"};
    QCOMPARE(_loading, checked ? (QList<bool>{true, false}) : QList<bool>());
    if (Backend(backend) == Backend::devserver) {
      QCOMPARE(rig.backend.server->requestCount(kRequestCode), checked ? 1 : 0);
    }
  }

  void verifyCode_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("envelope");  // a scripted answer instead of the devserver's
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QStringList>("notices");
    QTest::newRow("right code") << "111111" << QByteArray() << true << QStringList{};
    QTest::newRow("wrong code") << "000000" << QByteArray() << false
                                << QStringList{"Invalid or expired code"};
    QTest::newRow("answer without the user")
        << "111111"
        << QByteArray(R"({"status":1,"errors":[],"response":{"access_token":"a","expiresAt":)"
                      R"(4102444800000,"refresh_token":"r","refreshExpiresAt":4102444800000}})")
        << false << QStringList{"authorization_failed"};
  }

  void verifyCode() {
    QFETCH(QString, code);
    QFETCH(QByteArray, envelope);
    QFETCH(bool, signedIn);
    QFETCH(QStringList, notices);
    UserProviderRig rig;
    std::optional<ScriptedBackend> scripted;
    if (!envelope.isEmpty()) {
      scripted.emplace(envelope);
      useAuthBackend(rig, scripted->server.baseUrl());
    }
    UserProvider& provider = rig.provider();
    follow(provider);

    QCOMPARE(runTask(provider.verifyCode(code, "WINDOWS", kEmail)), signedIn);

    QCOMPARE(provider.isAuthorized(), signedIn);
    QCOMPARE(rig.backend.store.values.contains(SessionStorage::kAccessTokenKey), signedIn);
    QCOMPARE(rig.errorNotices(), notices);
    QVERIFY(!provider.isLoading());
    QCOMPARE(_loading.mid(0, 2), (QList<bool>{true, false}));
    // The new session makes the holder fetch the record.
    if (signedIn) QTRY_COMPARE(provider.user() ? provider.user()->email : QString(), kEmail);
  }

  void resendWorksAfterAFailedSend() {
    UserProviderRig rig;
    rig.backend.server->setFault(kRequestCode, devserver::Fault{500, 0, false, false, 1});
    UserProvider& provider = rig.provider();
    QVERIFY(!runTask(provider.loginWithEmail(kEmail)));
    QCOMPARE(rig.errorNotices(), QStringList{"authorization_failed"});
    follow(provider);

    runTask(provider.resendVerificationCode(kEmail));
    QCOMPARE(rig.backend.server->requestCount(kRequestCode), 2);
    QCOMPARE(rig.errorNotices().size(), 1);
    QVERIFY(_loading.isEmpty());

    // No address check: the backend's own answer is what the user sees.
    runTask(provider.resendVerificationCode("not an address"));
    QCOMPARE(rig.backend.server->requestCount(kRequestCode), 3);
    QCOMPARE(rig.errorNotices().last(), QString("Invalid e-mail address"));
    QVERIFY(_loading.isEmpty());
  }
};

QTEST_GUILESS_MAIN(TestUserSignIn)
#include "tst_user_sign_in.moc"
