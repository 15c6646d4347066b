// UserProvider's sign-in steps: the notices each failure shows, the busy flag, resending and the
// guard against a second attempt.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QUrlQuery>
#include <QtTest>

#include "core/platform/environment_file.h"
#include "core/platform/url_launcher.h"
#include "core/services/auth/windows_google_auth.h"
#include "core/utils/service_registry.h"
#include "loopback_server.h"
#include "user_provider_rig.h"

using namespace tavrin;
using test::LoopbackServer;
using test::runTask;
using test::UserProviderRig;

namespace {

// Runs a UserProvider through e-mail code, verification, resend and Google sign-in, and checks the
// result, the error notices, the isLoading changes and, where it matters, the requests that
// reached the server. The data slots feed rows to the slots of the same name, and each test works
// on a rig of its own. Replacing the auth service or the Google flow has to come before
// rig.provider(), because the provider takes the rig's AuthService when it is first built.
// follow() comes after that call and records isLoading at every change signal, while runTask
// drives a step to its end.
const QString kRequestCode = QStringLiteral("/backend/auth/request-code");
const QString kVerifyCode = QStringLiteral("/backend/auth/verify-code");
const QString kEmail = QStringLiteral("someone@tavrin.test");

// Where the sign-in calls go instead of the devserver.
enum class Backend { devserver, unreachable, scripted };

// Answers every request with one envelope.
class ScriptedBackend {
 public:
  // The envelope is captured by value because the handler runs long after the constructor's
  // parameter is gone. The HTTP status is 200 on every path, so a refusal has to come from the
  // body, as in {"status":0,"errors":[]}.
  explicit ScriptedBackend(QByteArray envelope)
      : server([envelope](const test::RecordedRequest&) {
          return LoopbackServer::answer(200, envelope);
        }) {}
  LoopbackServer server;
};

// A port on which nothing listens.
QString unreachableBaseUrl() {
  // Listening on port 0 lets the system pick a free port. The number is read before close(), since
  // a closed QTcpServer reports port 0, and a later connection to it is refused.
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
  // The initialisers are positional and depend on the member order of devserver::Fault. A name
  // that matches no branch gives nullopt, just like the empty one, so a misspelt row would run
  // without a fault.
  if (name == QLatin1String("500")) return devserver::Fault{500};
  if (name == QLatin1String("statusZero")) return devserver::Fault{0, 0, false, true};
  if (name == QLatin1String("malformed")) return devserver::Fault{0, 0, true};
  return std::nullopt;
}

// The system browser for the Google flow: after it has answered the launcher, it either follows
// the authorization page (the devserver sends it back to the app), or comes back to the app
// declining, or it cannot be opened at all.
class ScriptedBrowser : public UrlLauncher {
 public:
  enum class Mode { follow, decline, unavailable };
  explicit ScriptedBrowser(Mode mode) : _mode(mode) {}

  QCoro::Task<bool> launchUrl(QUrl url) override {
    // Counted before the mode is looked at, so an attempt that finds no browser is a launch too;
    // googleSignIn expects one in each of its rows.
    ++launches;
    if (_mode == Mode::unavailable) co_return false;
    QUrl target = url;
    if (_mode == Mode::decline) {
      const QUrlQuery query(url);
      target = QUrl(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
      target.setQuery(QUrlQuery{{"error", "access_denied"},
                                {"state", query.queryItemValue("state", QUrl::FullyDecoded)}});
    }
    // Fetched later, as a real browser opens on its own time; redirects are followed.
    QTimer::singleShot(0, &_network, [this, target] {
      QNetworkReply* reply = _network.get(QNetworkRequest(target));
      // The access manager does not delete finished replies by itself, and nobody reads this one,
      // so it removes itself.
      QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    });
    co_return true;
  }
  QCoro::Task<bool> canLaunchUrl(QUrl) override { co_return true; }

  int launches = 0;

 private:
  Mode _mode;
  QNetworkAccessManager _network;
};

// The environment file of start-up, with the devserver's desktop OAuth client, and the Google flow
// aimed at the devserver and `browser`.
void useGoogle(UserProviderRig& rig, std::shared_ptr<UrlLauncher> browser) {
  // Client id and secret are taken from the devserver's own options, so the app presents the pair
  // that server was set up with.
  const auto& options = rig.backend.server->options();
  const QByteArray environment =
      "GOOGLE_WINDOWS_CLIENT_ID=" + options.googleClientId.toUtf8() +
      "\nGOOGLE_WINDOWS_CLIENT_SECRET=" + options.googleClientSecret.toUtf8() + "\n";
  // The registry is shared by the whole process. Clearing it first means the environment
  // registered here does not meet one left by an earlier test.
  ServiceRegistry::instance().reset();
  ServiceRegistry::instance().registerSingleton<EnvironmentFile>(
      std::make_shared<EnvironmentFile>(EnvironmentFile::parse(environment)));
  const QString google = rig.backend.server->baseUrl() + "/google";
  // The factory is called later, during sign-in, so it holds its own copies of the URL and the
  // browser pointer. It is set on the current AuthService; calling useAuthBackend afterwards would
  // replace that service and lose it.
  rig.backend.auth->setWindowsGoogleAuthFactory(
      [google, browser](QString clientId, QString clientSecret) {
        WindowsGoogleAuthOptions flow;
        flow.authorizationBaseUrl = QUrl(google);
        flow.tokenBaseUrl = QUrl(google);
        flow.urlLauncher = browser;
        return std::make_unique<WindowsGoogleAuth>(clientId, clientSecret,
                                                   std::make_shared<HttpClient>(), flow);
      });
}

}  // namespace

class TestUserSignIn : public QObject {
  Q_OBJECT

 private:
  // The isLoading values seen on each change notification.
  QList<bool> _loading;

  void follow(UserProvider& provider) {
    // One test object serves all rows, so values from the previous row are dropped here. The
    // connection ends when the rig destroys the provider, which also keeps the captured reference
    // valid for as long as it is used.
    _loading.clear();
    connect(&provider, &UserProvider::changed, this,
            [this, &provider] { _loading.append(provider.isLoading()); });
  }

 private slots:
  void loginWithEmail_data() {
    // The envelope column matters only for scripted rows, and fault acts only on the devserver.
    // Texts sent by the backend are expected word for word; a failure that brings none falls back
    // to "authorization_failed".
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
    QTest::newRow("failure envelope") << kEmail << devserver << QByteArray() << "statusZero"
                                      << false << QStringList{"Forced failure envelope"};
    QTest::newRow("failure envelope without texts")
        << kEmail << int(Backend::scripted) << QByteArray(R"({"status":0,"errors":[]})") << none
        << false << QStringList{"authorization_failed"};
    QTest::newRow("HTTP 500") << kEmail << devserver << QByteArray() << "500" << false
                              << QStringList{"authorization_failed"};
    QTest::newRow("malformed answer") << kEmail << devserver << QByteArray() << "malformed" << false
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
    // Optional, so that a server starts only for scripted rows, yet it lives until the test ends
    // and can answer the call made further down.
    std::optional<ScriptedBackend> scripted;
    if (Backend(backend) == Backend::scripted) {
      scripted.emplace(envelope);
      useAuthBackend(rig, scripted->server.baseUrl());
    } else if (Backend(backend) == Backend::unreachable) {
      useAuthBackend(rig, unreachableBaseUrl());
    }
    if (const auto injected = faultNamed(fault))
      rig.backend.server->setFault(kRequestCode, *injected);
    UserProvider& provider = rig.provider();
    follow(provider);

    QCOMPARE(runTask(provider.loginWithEmail(email)), sent);

    QCOMPARE(rig.errorNotices(), notices);
    QVERIFY(!provider.isLoading());
    // Only the malformed address is turned away before the step begins: no change signal, so
    // _loading stays empty, and no request. Every other row, failed or not, must show true then
    // false, and exactly one request when the devserver is used.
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
    // The answer reports success and carries tokens but no user. The sign-in must fail as a whole,
    // so the access token must not be in the store afterwards.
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
    // Only the first two values are compared, because fetching the user record after a successful
    // sign-in may signal further changes.
    QCOMPARE(_loading.mid(0, 2), (QList<bool>{true, false}));
    // The new session makes the holder fetch the record.
    if (signedIn) QTRY_COMPARE(provider.user() ? provider.user()->email : QString(), kEmail);
  }

  void resendWorksAfterAFailedSend() {
    UserProviderRig rig;
    // The last initialiser limits the fault to one request: the first send fails, and the resend
    // reaches the devserver normally.
    rig.backend.server->setFault(kRequestCode, devserver::Fault{500, 0, false, false, 1});
    UserProvider& provider = rig.provider();
    QVERIFY(!runTask(provider.loginWithEmail(kEmail)));
    QCOMPARE(rig.errorNotices(), QStringList{"authorization_failed"});
    // Attached only after the failed send, whose own true and false would otherwise be in the
    // list. A resend must leave the busy flag unsignalled.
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

  // A backend refusal may repeat what the user typed; the notice shows it to the user, the
  // developer log gets only the error's type.
  void failureLogsCarryNoBackendText_data() {
    QTest::addColumn<QString>("step");
    QTest::newRow("send") << "send";
    QTest::newRow("verify") << "verify";
    QTest::newRow("resend") << "resend";
  }

  void failureLogsCarryNoBackendText() {
    QFETCH(QString, step);
    const QString refusal = QStringLiteral("No account for ") + kEmail;
    ScriptedBackend scripted(R"({"status":0,"errors":[")" + refusal.toUtf8() + R"("]})");
    UserProviderRig rig;
    useAuthBackend(rig, scripted.server.baseUrl());
    UserProvider& provider = rig.provider();

    // A Qt message handler is a plain function pointer, so the lambda cannot capture; a static
    // list is reachable without that. Being static it survives between rows and is cleared for
    // each.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& line) { logged.append(line); });
    if (step == QLatin1String("send")) runTask(provider.loginWithEmail(kEmail));
    if (step == QLatin1String("verify")) runTask(provider.verifyCode("111111", "WINDOWS", kEmail));
    if (step == QLatin1String("resend")) runTask(provider.resendVerificationCode(kEmail));
    // The old handler returns before any check, since a failing check leaves the function at once
    // and its own messages should not end up in the list.
    qInstallMessageHandler(previous);

    QCOMPARE(rig.errorNotices(), QStringList{refusal});
    QVERIFY2(!logged.isEmpty(), "the failure was not logged");
    for (const QString& line : logged) {
      QVERIFY2(!line.contains(kEmail), qPrintable(line));
      QVERIFY2(!line.contains(QLatin1String("No account")), qPrintable(line));
    }
    // Exactly one line may come from the provider's failure report, and it has to end with the
    // error's type name.
    QCOMPARE(logged.filter(QRegularExpression(QStringLiteral("^UserProvider: .*: UserException$")))
                 .size(),
             1);
  }

  void googleSignIn_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QStringList>("notices");
    QTest::newRow("signed in") << int(ScriptedBrowser::Mode::follow) << true << QStringList{};
    // Declining is the user's choice, so it ends the sign-in with false but shows no notice,
    // unlike a browser that cannot be opened.
    QTest::newRow("user declines") << int(ScriptedBrowser::Mode::decline) << false << QStringList{};
    QTest::newRow("no browser") << int(ScriptedBrowser::Mode::unavailable) << false
                                << QStringList{"authorization_failed"};
  }

  void googleSignIn() {
    QFETCH(int, mode);
    QFETCH(bool, signedIn);
    QFETCH(QStringList, notices);
    UserProviderRig rig;
    auto browser = std::make_shared<ScriptedBrowser>(ScriptedBrowser::Mode(mode));
    useGoogle(rig, browser);
    UserProvider& provider = rig.provider();
    follow(provider);
    // The spy exists before the start, so a finish signal sent early is still counted.
    QSignalSpy finished(&provider, &UserProvider::googleSignInFinished);

    provider.startGoogleSignIn();
    QTRY_COMPARE(finished.size(), 1);

    QCOMPARE(finished.first().first().toBool(), signedIn);
    QCOMPARE(browser->launches, 1);
    QCOMPARE(provider.isAuthorized(), signedIn);
    QCOMPARE(provider.user().has_value(), signedIn);
    if (signedIn)
      QCOMPARE(provider.user()->registeredBy, std::optional(RegistrationSource::google));
    QCOMPARE(rig.errorNotices(), notices);
    QVERIFY(!provider.isLoading());
    // The number of changes in between is left open; only the start as busy and the end as idle
    // are fixed.
    QVERIFY(_loading.size() >= 2);
    QVERIFY(_loading.first());
    QVERIFY(!_loading.last());
    ServiceRegistry::instance().reset();
  }

  void googleSignInWhileAStepRunsReturnsFalse() {
    UserProviderRig rig;
    auto browser = std::make_shared<ScriptedBrowser>(ScriptedBrowser::Mode::follow);
    useGoogle(rig, browser);
    rig.backend.server->setFault(kRequestCode, devserver::Fault{0, 300});
    UserProvider& provider = rig.provider();

    // A QCoro task runs at once up to its first suspension, so the provider is already busy on the
    // next line without the event loop having turned.
    QCoro::Task<bool> sending = provider.loginWithEmail(kEmail);
    QVERIFY(provider.isLoading());
    // The refused attempt must neither open the browser nor clear the busy flag, which still
    // belongs to the pending send. That send then completes with true, and no notice of any type
    // may appear.
    QCOMPARE(runTask(provider._loginWithSocialGoogle()), false);
    QCOMPARE(browser->launches, 0);
    QVERIFY(provider.isLoading());
    QVERIFY(runTask(std::move(sending)));
    QVERIFY(!provider.isLoading());
    QVERIFY(rig.notices.isEmpty());
    ServiceRegistry::instance().reset();
  }
};

// Timers and sockets need an event loop but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestUserSignIn)
#include "tst_user_sign_in.moc"
