// Google sign-in end to end against the devserver's OAuth emulation and backend: a test browser
// opens the authorization page, follows its redirect to the app's loopback callback, and the app
// exchanges the code and signs in with the ID token.
#include <QtTest>

#include "backend_rig.h"
#include "core/platform/environment_file.h"
#include "core/services/auth/google_auth_exceptions.h"
#include "core/services/auth/windows_google_auth.h"
#include "core/utils/service_registry.h"
#include "test_browser.h"

using namespace tavrin;
using test::BackendRig;
using test::TestBrowser;

namespace {

// The backend rig, with the environment file registered as start-up does and the Google flow
// pointed at the devserver and a test browser.
struct GoogleRig : BackendRig {
  // The base rig is built first, so server and auth are ready for this body. An empty environment
  // stands for a working setup: the client id and secret are taken from the devserver's own
  // options and so match what it expects. A test that wants a broken configuration has to pass
  // non-empty text.
  explicit GoogleRig(QByteArray environment = "") : browser(std::make_shared<TestBrowser>()) {
    if (environment.isEmpty()) {
      environment =
          "GOOGLE_WINDOWS_CLIENT_ID=" + server->options().googleClientId.toUtf8() +
          "\nGOOGLE_WINDOWS_CLIENT_SECRET=" + server->options().googleClientSecret.toUtf8() + "\n";
    }
    // The registry is process-wide, so whatever an earlier test left goes before this rig's file
    // is registered.
    ServiceRegistry::instance().reset();
    ServiceRegistry::instance().registerSingleton<EnvironmentFile>(
        std::make_shared<EnvironmentFile>(EnvironmentFile::parse(environment)));
    // The factory keeps a pointer to this rig and reads server and browser when it is called, so
    // the rig must stay in place and outlive any sign-in started through auth.
    auth->setWindowsGoogleAuthFactory([this](QString clientId, QString clientSecret) {
      WindowsGoogleAuthOptions options;
      options.authorizationBaseUrl = QUrl(server->baseUrl() + "/google");
      options.tokenBaseUrl = QUrl(server->baseUrl() + "/google");
      options.urlLauncher = browser;
      return std::make_unique<WindowsGoogleAuth>(clientId, clientSecret,
                                                 std::make_shared<HttpClient>(), options);
    });
  }
  // Runs before the base's members are destroyed, so the registry is emptied while server and auth
  // still exist.
  ~GoogleRig() { ServiceRegistry::instance().reset(); }

  // The page the browser ended on.
  TestBrowser::Visit lastPage() const { return browser->visits.value(browser->visits.size() - 1); }

  // Shared with the Google flow, which opens the URL through it, while the tests read its visits
  // afterwards.
  std::shared_ptr<TestBrowser> browser;
};

// Runs the task to its end and returns the AppError's message. Other exceptions pass through. On
// success the text is "no failure" and type stays untouched, so a comparison with an expected
// error name fails.
QString failureOf(QCoro::Task<std::optional<UserModel>> task, QString* type = nullptr) {
  try {
    test::runTask(std::move(task));
  } catch (const AppError& error) {
    if (type) *type = error.typeName();
    return error.message();
  }
  return "no failure";
}

}  // namespace

// Each test builds its own rig, so no session, stored token or browser visit carries over.
class TestGoogleSignIn : public QObject {
  Q_OBJECT

 private slots:
  void signsInThroughTheBrowser() {
    GoogleRig rig;
    const auto user = test::runTask(rig.auth->googleLogin());

    QVERIFY(user);
    QCOMPARE(user->email, QString("google.user@tavrin.test"));
    QCOMPARE(user->registeredBy, std::optional(RegistrationSource::google));
    QVERIFY(rig.auth->session());
    QCOMPARE(rig.auth->sessionGeneration(), 1);
    QVERIFY(rig.server->sessionByAccessToken(rig.auth->session()->accessToken));
    QCOMPARE(rig.store.values.value("refresh_token_v1"), rig.auth->session()->refreshToken);
    // The devserver redirected the browser to the app, which showed the success page.
    QTRY_VERIFY(rig.browser->finished);
    // First the authorization page, answered with the redirect, then the app's callback page. The
    // visits are read only once the browser has finished, as the sign-in may return before the
    // page has arrived.
    QCOMPARE(rig.browser->visits.size(), 2);
    QCOMPARE(rig.browser->visits.value(0).status, 302);
    QCOMPARE(rig.lastPage().status, 200);
    QCOMPARE(rig.lastPage().body, QByteArray(WindowsGoogleAuth::kSuccessPage));
  }

  void declinedSignInIsNoFailure() {
    GoogleRig rig;
    rig.server->setDenyGoogle(true);
    // Declining gives an empty result; an exception here would escape and fail the test.
    QCOMPARE(test::runTask(rig.auth->googleLogin()), std::nullopt);
    QVERIFY(!rig.auth->session());
    QVERIFY(rig.store.values.isEmpty());
    QTRY_VERIFY(rig.browser->finished);
    QCOMPARE(rig.lastPage().status, 200);
  }

  void tamperedStateFails() {
    GoogleRig rig;
    rig.browser->rewriteRedirect = [](const QUrl& location) {
      QUrlQuery query(location);
      QString state = query.queryItemValue("state");
      // Another last character: the one taken off decides, or one state in 64 stayed as it was.
      const bool endsInA = state.endsWith('A');
      // The length stays the same and the value always differs: a state ending in "xA" becomes
      // "xB", one ending in "xQ" becomes "xA".
      state.chop(1);
      state += endsInA ? "B" : "A";
      // Adding appends, so without the removal the URL would carry two states, the genuine one
      // first.
      query.removeQueryItem("state");
      query.addQueryItem("state", state);
      QUrl tampered = location;
      tampered.setQuery(query);
      return tampered;
    };
    QCOMPARE(failureOf(rig.auth->googleLogin()), QString("Invalid Google OAuth state."));
    QVERIFY(!rig.auth->session());
    QTRY_VERIFY(rig.browser->finished);
    QCOMPARE(rig.lastPage().status, 400);
    QCOMPARE(rig.lastPage().body, QByteArray(WindowsGoogleAuth::kInvalidPage));
  }

  void backendRejectionStoresNoSession() {
    GoogleRig rig;
    // Only the backend's login path is faulted; the Google endpoints live under another path.
    rig.server->setFault("/backend/auth/login/google", devserver::Fault{0, 0, false, true});
    QString type;
    failureOf(rig.auth->googleLogin(), &type);
    QCOMPARE(type, QString("TypeError"));
    QVERIFY(!rig.auth->session());
    QCOMPARE(rig.auth->sessionGeneration(), 0);
    QVERIFY(rig.store.values.isEmpty());
  }

  void configurationFailures_data() {
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<QString>("message");
    QTest::newRow("no secret") << QByteArray("GOOGLE_WINDOWS_CLIENT_ID=tavrin-dev-client\n")
                               << "Google sign-in is not configured for Windows. Set "
                                  "GOOGLE_WINDOWS_CLIENT_SECRET for the Desktop app OAuth client.";
    // Both values are present here, so the flow gets as far as the token exchange, and the
    // expected message carries the endpoint's answer word for word.
    QTest::newRow("wrong secret")
        << QByteArray(
               "GOOGLE_WINDOWS_CLIENT_ID=tavrin-dev-client.apps.googleusercontent.com\n"
               "GOOGLE_WINDOWS_CLIENT_SECRET=not-the-secret\n")
        << R"(Google token exchange failed: {"error":"invalid_client"})";
  }
  void configurationFailures() {
    QFETCH(QByteArray, environment);
    QFETCH(QString, message);
    GoogleRig rig(environment);
    QCOMPARE(failureOf(rig.auth->googleLogin()), message);
    QVERIFY(!rig.auth->session());
  }

  void environmentFileNotLoaded() {
    GoogleRig rig;
    // Takes away the file the rig has just registered, which shows that the configuration is
    // looked up at sign-in and not kept from construction.
    ServiceRegistry::instance().reset();
    QString type;
    failureOf(rig.auth->googleLogin(), &type);
    QCOMPARE(type, QString("EnvFileError"));
    // The failure has to come before any page is opened.
    QVERIFY(rig.browser->opened.isEmpty());
  }
};

QTEST_GUILESS_MAIN(TestGoogleSignIn)
#include "tst_google_sign_in.moc"
