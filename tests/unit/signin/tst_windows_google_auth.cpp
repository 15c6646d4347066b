// The browser flow of Google sign-in against a test browser and a scripted token endpoint: the
// authorization URL, the callback server's answers, each way the flow ends, and that the callback
// server is gone afterwards.
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

#include "core/async/timeout.h"
#include "core/platform/http_client.h"
#include "core/services/auth/google_auth_exceptions.h"
#include "core/services/auth/loopback_callback_server.h"
#include "core/services/auth/windows_google_auth.h"
#include "core/utils/fake_clock.h"
#include "loopback_server.h"
#include "task_runner.h"
#include "test_browser.h"

using namespace tavrin;
using test::LoopbackServer;
using test::RecordedRequest;
using test::TestBrowser;

namespace {

// Runs WindowsGoogleAuth from start to finish without a real browser or Google. The flow opens its
// callback server and hands the authorization URL to TestBrowser, whose script builds the callback
// from that URL and fetches it over real HTTP; the flow then exchanges the code at a loopback
// token endpoint. Tests set the script and the token answer before they start authenticate(), then
// check the returned token or error, the page the browser saw, the form the endpoint received and
// that the callback port is closed. Two tests drive LoopbackCallbackServer directly with plain
// sockets and real time.
const QString kClientId = "client-1.apps.example";
// Holds characters that have a meaning in a form body. Sent raw, the "&" would end the field and
// cut the value to "s3cret+/".
const QString kClientSecret = "s3cret+/&=";
const QByteArray kIdToken = "header.payload.signature";

// The flow with a test browser, a scripted token endpoint and a fake clock.
struct Rig {
  // The token handler reads tokenStatus and tokenBody at each request, so a test may change them
  // after the Rig is built.
  explicit Rig(QString clientId = kClientId, QString clientSecret = kClientSecret)
      : token([this](const RecordedRequest&) {
          return LoopbackServer::answer(tokenStatus, tokenBody);
        }),
        browser(std::make_shared<TestBrowser>()) {
    WindowsGoogleAuthOptions options;
    // No test fetches this address: each one that lets the browser open replaces the script, which
    // goes straight to the callback server.
    options.authorizationBaseUrl = QUrl("https://accounts.example/");
    options.tokenBaseUrl = QUrl(token.baseUrl());
    options.urlLauncher = browser;
    // The flow gets a pointer to the clock, so the clock must outlive it. Time for the sign-in
    // timeout moves only when a test calls clock.advance().
    options.clock = &clock;
    google = std::make_unique<WindowsGoogleAuth>(clientId, clientSecret,
                                                 std::make_shared<HttpClient>(), options);
  }

  // The browser comes back to the callback server with these parameters.
  void callbackWith(QList<std::pair<QString, QString>> parameters, QString path = "/") {
    // Captured by copy, because the script runs during the sign-in, long after this method has
    // returned.
    browser->script = [=](const QUrl& authorization) {
      return QList<QUrl>{TestBrowser::callback(authorization, parameters, path)};
    };
  }
  // ... with the state that was sent and these further parameters.
  void callbackWithState(QList<std::pair<QString, QString>> parameters) {
    // The state exists only once the flow has built its URL, so it is read from there when the
    // script runs. The parameters are copied first because the captured list is const inside the
    // lambda.
    browser->script = [=](const QUrl& authorization) {
      auto all = parameters;
      all.append({"state", TestBrowser::state(authorization)});
      return QList<QUrl>{TestBrowser::callback(authorization, all)};
    };
  }

  // A form body has the same key=value&key=value shape as a URL query, so QUrlQuery can take it
  // apart.
  QUrlQuery tokenForm() const {
    return QUrlQuery(QString::fromUtf8(token.requests().value(0).body));
  }

  // The callback port no longer takes connections.
  bool callbackServerGone() const {
    QTcpSocket probe;
    // The operating system completes a connection to a listening port even while this thread
    // blocks and runs no event loop, so a port still open would be noticed. The port number stays
    // readable after the flow has ended.
    probe.connectToHost(QHostAddress::LocalHost, google->boundPort());
    return !probe.waitForConnected(2000);
  }

  int tokenStatus = 200;
  // By default the exchange succeeds; failure tests replace this body or the status.
  QByteArray tokenBody = QJsonDocument(QJsonObject{{"id_token", QString(kIdToken)}}).toJson();
  LoopbackServer token;
  FakeClock clock;
  std::shared_ptr<TestBrowser> browser;
  // Declared last and so destroyed first, which drops the flow before the browser, the clock and
  // the token server it uses. The browser's destructor may still run the event loop to finish a
  // fetch, and the token server is still there then.
  std::unique_ptr<WindowsGoogleAuth> google;
};

// Gives the error's message, or "no failure" when the task succeeds. A decline has an empty
// message, so the two cannot be confused. The type is written only on failure, and an exception
// that is not an AppError passes through.
QString failureOf(QCoro::Task<QString> task, QString* type = nullptr) {
  try {
    test::runTask(std::move(task));
  } catch (const AppError& error) {
    if (type) *type = error.typeName();
    return error.message();
  }
  return "no failure";
}

// Keeps the order and any repeats, so comparing with a list checks the order of the parameters and
// that none is added or doubled.
QStringList keysOf(const QUrlQuery& query) {
  QStringList keys;
  for (const auto& [key, value] : query.queryItems()) keys.append(key);
  return keys;
}

// The base64url alphabet without "=" padding; such values need no escaping in a URL.
const QRegularExpression kUrlSafe("^[A-Za-z0-9_-]+$");

// At file scope because a Qt message handler is a plain function pointer, so the lambda installed
// below cannot capture anything.
QStringList printed;

// Returns once the system has made the connection, which may be before the server's event loop has
// seen it.
bool connectTo(QTcpSocket& socket, quint16 port) {
  socket.connectToHost(QHostAddress::LocalHost, port);
  return socket.waitForConnected(5000);
}

// The blank line ends the headers and so completes the request. flush() hands the bytes to the
// system now instead of waiting for the event loop.
void sendCallback(QTcpSocket& socket) {
  socket.write("GET /?code=c&state=s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  socket.flush();
}

}  // namespace

class TestWindowsGoogleAuth : public QObject {
  Q_OBJECT

 private slots:
  // Base64 carries six bits per character: 64 bytes are 512 bits and need 86 characters without
  // padding, and 43 characters is what 32 bytes need. PKCE allows a verifier of 43 to 128
  // characters.
  void randomValuesAreUrlSafe() {
    const QString state = WindowsGoogleAuth::_randomUrlSafeValue();
    const QString verifier = WindowsGoogleAuth::_randomUrlSafeValue(64);
    QCOMPARE(state.size(), 43);
    QCOMPARE(verifier.size(), 86);
    QVERIFY(kUrlSafe.match(state).hasMatch());
    QVERIFY(kUrlSafe.match(verifier).hasMatch());
    QVERIFY(WindowsGoogleAuth::_randomUrlSafeValue(64) != verifier);
    // A digest whose base64url form has both "-" and "_" and would end in "=".
    QCOMPARE(WindowsGoogleAuth::_codeChallenge("dBjftJeZ4CVP-mJ92K9qnW5Rn2Gp8xi7e6f8jvvSkvw"),
             QString("wS4CFasZY6zq7ACX5OK2PFVZ0H-lo1PfZDkBK_9_5XY"));
  }

  void notConfigured_data() {
    QTest::addColumn<QString>("clientId");
    QTest::addColumn<QString>("clientSecret");
    QTest::addColumn<QString>("message");
    QTest::newRow("neither") << ""
                             << ""
                             << "Google sign-in is not configured for Windows. Set "
                                "GOOGLE_WINDOWS_CLIENT_ID to a Google OAuth \"Desktop "
                                "app\" client ID.";
    QTest::newRow("no secret") << kClientId << ""
                               << "Google sign-in is not configured for Windows. Set "
                                  "GOOGLE_WINDOWS_CLIENT_SECRET for the Desktop app OAuth client.";
  }
  // With both values empty the message names the client ID, so that is reported first. Port 0 and
  // an empty list of opened URLs show that the flow stopped before it listened or launched
  // anything.
  void notConfigured() {
    QFETCH(QString, clientId);
    QFETCH(QString, clientSecret);
    QFETCH(QString, message);
    Rig rig(clientId, clientSecret);
    QCOMPARE(failureOf(rig.google->authenticate()), message);
    QCOMPARE(rig.google->boundPort(), quint16(0));
    QVERIFY(rig.browser->opened.isEmpty());
  }

  void signsInWithPkce() {
    Rig rig;
    // A browser's spare connection that never sends a request is not the callback.
    QTcpSocket spare;
    // Captures by reference, which holds because the script runs while runTask below is still
    // waiting and spare is in scope. The spare connection is started before the callback is
    // fetched.
    rig.browser->script = [&](const QUrl& authorization) {
      spare.connectToHost(QHostAddress::LocalHost, TestBrowser::redirectUri(authorization).port());
      return QList<QUrl>{TestBrowser::callback(
          authorization,
          {{"code", "4/code+with space"}, {"state", TestBrowser::state(authorization)}})};
    };

    QCOMPARE(test::runTask(rig.google->authenticate()), QString(kIdToken));

    const QUrl opened = rig.browser->opened.value(0);
    const QString redirectUri = QString("http://127.0.0.1:%1/").arg(rig.google->boundPort());
    QCOMPARE(opened.adjusted(QUrl::RemoveQuery), QUrl("https://accounts.example/o/oauth2/v2/auth"));
    const QUrlQuery query(opened);
    // The comparison covers the whole list in order, so a new parameter in the URL has to be added
    // here too.
    QCOMPARE(keysOf(query), QStringList({"client_id", "redirect_uri", "response_type", "scope",
                                         "state", "code_challenge", "code_challenge_method"}));
    QCOMPARE(query.queryItemValue("client_id", QUrl::FullyDecoded), kClientId);
    QCOMPARE(query.queryItemValue("redirect_uri", QUrl::FullyDecoded), redirectUri);
    QCOMPARE(query.queryItemValue("response_type"), QString("code"));
    QCOMPARE(query.queryItemValue("scope", QUrl::FullyDecoded), QString("openid email profile"));
    QCOMPARE(query.queryItemValue("code_challenge_method"), QString("S256"));
    QVERIFY(kUrlSafe.match(query.queryItemValue("state")).hasMatch());
    QCOMPARE(query.queryItemValue("state").size(), 43);

    const RecordedRequest exchange = rig.token.requests().value(0);
    // One sign-in makes exactly one exchange; an authorization code is meant for a single use.
    QCOMPARE(rig.token.requests().size(), 1);
    QCOMPARE(exchange.method, QByteArray("POST"));
    QCOMPARE(exchange.target, QByteArray("/token"));
    QCOMPARE(exchange.headers.value("content-type"),
             QByteArray("application/x-www-form-urlencoded"));
    const QUrlQuery form = rig.tokenForm();
    QCOMPARE(keysOf(form), QStringList({"client_id", "client_secret", "code", "code_verifier",
                                        "grant_type", "redirect_uri"}));
    QCOMPARE(form.queryItemValue("client_id", QUrl::FullyDecoded), kClientId);
    // A "+" must arrive as a plus, not as a space.
    QCOMPARE(form.queryItemValue("client_secret", QUrl::FullyDecoded), kClientSecret);
    // The code has been percent-encoded twice by now, in the callback URL and in the form, and
    // must come out unchanged.
    QCOMPARE(form.queryItemValue("code", QUrl::FullyDecoded), QString("4/code+with space"));
    QCOMPARE(form.queryItemValue("grant_type"), QString("authorization_code"));
    // OAuth requires the exchange to repeat the redirect URI of the authorization request, port
    // included.
    QCOMPARE(form.queryItemValue("redirect_uri", QUrl::FullyDecoded), redirectUri);
    const QString verifier = form.queryItemValue("code_verifier", QUrl::FullyDecoded);
    QCOMPARE(verifier.size(), 86);
    QVERIFY(kUrlSafe.match(verifier).hasMatch());
    const QString challenge = query.queryItemValue("code_challenge");
    QCOMPARE(challenge.size(), 43);
    // Ties the two requests together: the challenge sent through the browser must be the one
    // computed from the verifier sent to the token endpoint.
    QCOMPARE(challenge, WindowsGoogleAuth::_codeChallenge(verifier));

    // The flow may return its token before the browser has read the whole page, so the visit is
    // checked only after the browser is done.
    QTRY_VERIFY(rig.browser->finished);
    QCOMPARE(rig.browser->visits.value(0).status, 200);
    QCOMPARE(rig.browser->visits.value(0).body, QByteArray(WindowsGoogleAuth::kSuccessPage));
    QVERIFY(rig.callbackServerGone());
    // The server's close reaches this socket through the event loop, hence the polling.
    QTRY_COMPARE(spare.state(), QAbstractSocket::UnconnectedState);
  }

  // The state in the authorization URL is what tells the browser's callback from another local
  // program's: it never reaches the console.
  void authorizationUrlStaysOffTheConsole() {
    Rig rig;
    rig.callbackWithState({{"code", "c"}});
    // The list is shared by the whole file, so earlier output is cleared first.
    printed.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
          printed.append(message);
        });
    // The result is kept and compared only after the old handler is back. A failed check returns
    // from the function and would otherwise leave the capturing handler installed.
    const QString token = test::runTask(rig.google->authenticate());
    qInstallMessageHandler(previous);
    QCOMPARE(token, QString(kIdToken));
    const QString state = TestBrowser::state(rig.browser->opened.value(0));
    // Every string contains the empty string, so an empty state would make the search below fail
    // for a misleading reason.
    QVERIFY(!state.isEmpty());
    // Proves that the log line was captured; without it the two checks below would also pass if
    // nothing had been printed.
    QVERIFY2(printed.join('\n').contains("Opening Google authorization URL"),
             qPrintable(printed.join('\n')));
    QVERIFY(!printed.join('\n').contains(state));
    QVERIFY(!printed.join('\n').contains("code_challenge"));
  }

  // Any local program may connect to the callback port. A connection that sends no request is
  // dropped after the idle limit, not kept for the whole sign-in.
  void silentConnectionsAreDroppedAfterTheIdleLimit() {
    // An idle limit of 200 ms in real time, with a cap of 16 connections that this test does not
    // reach.
    LoopbackCallbackServer server(LoopbackCallbackLimits{std::chrono::milliseconds(200), 16});
    QVERIFY(server.listen());
    QTcpSocket silent;
    QVERIFY(connectTo(silent, server.port()));
    QElapsedTimer timer;
    timer.start();
    QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QAbstractSocket::UnconnectedState, 5000);
    // Allows 50 ms below the limit for imprecise timers, yet still fails if the connection is
    // dropped on arrival.
    QVERIFY2(timer.elapsed() >= 150, qPrintable(QString::number(timer.elapsed())));

    // The server must go on working after it has dropped a connection, so a real callback is sent
    // next.
    auto first = server.firstRequest();
    QTcpSocket browser;
    QVERIFY(connectTo(browser, server.port()));
    sendCallback(browser);
    QCOMPARE(test::runTask(std::move(first)).query.value("code"), QString("c"));
    server.close();
  }

  // Past the cap, a further connection is dropped on arrival; those already waiting stay, and the
  // callback on one of them is still taken.
  void connectionsPastTheCapAreDropped() {
    // With an idle limit of 60 seconds, a drop within the 5 seconds allowed below can only come
    // from the cap of two.
    LoopbackCallbackServer server(LoopbackCallbackLimits{std::chrono::seconds(60), 2});
    QVERIFY(server.listen());
    QTcpSocket first;
    QTcpSocket second;
    QTcpSocket surplus;
    QVERIFY(connectTo(first, server.port()));
    QVERIFY(connectTo(second, server.port()));
    // This still succeeds, since the system accepts the connection before the server gets to drop
    // it.
    QVERIFY(connectTo(surplus, server.port()));
    QTRY_COMPARE_WITH_TIMEOUT(surplus.state(), QAbstractSocket::UnconnectedState, 5000);
    QCOMPARE(first.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(second.state(), QAbstractSocket::ConnectedState);

    auto request = server.firstRequest();
    // Sent on the second connection while the older one stays silent, so a waiting connection must
    // not block those behind it.
    sendCallback(second);
    QCOMPARE(test::runTask(std::move(request)).query.value("state"), QString("s"));
    server.close();
  }

  // How the browser comes back decides the page it shows and how the attempt ends.
  void callbackOutcomes_data() {
    // The kind picks the script in the switch of the test. The page is the HTTP status the browser
    // should get, and it also decides which page body is expected.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("errorType");
    QTest::addColumn<QString>("message");
    QTest::newRow("state off by one character") << 0 << 400 << "GoogleAuthException"
                                                << "Invalid Google OAuth state.";
    // A request without any state counts as a wrong state and ends the attempt, whatever its path.
    QTest::newRow("icon request first") << 1 << 400 << "GoogleAuthException"
                                        << "Invalid Google OAuth state.";
    QTest::newRow("user declined") << 2 << 200 << "GoogleAuthCanceledException"
                                   << "";
    QTest::newRow("other error") << 3 << 200 << "GoogleAuthException"
                                 << "Google sign-in failed: server_error";
    QTest::newRow("no code") << 4 << 200 << "GoogleAuthException"
                             << "Google did not return an authorization code.";
    QTest::newRow("empty code") << 5 << 200 << "GoogleAuthException"
                                << "Google did not return an authorization code.";
  }
  void callbackOutcomes() {
    QFETCH(int, kind);
    QFETCH(int, page);
    QFETCH(QString, errorType);
    QFETCH(QString, message);
    Rig rig;
    switch (kind) {
      case 0:
        rig.browser->script = [](const QUrl& authorization) {
          QString state = TestBrowser::state(authorization);
          // Changes one character and keeps the length and alphabet: an "A" becomes "B", anything
          // else becomes "A". A comparison that looked only at the length or the first few
          // characters would miss it.
          state[5] = state[5] == 'A' ? 'B' : 'A';
          return QList<QUrl>{
              TestBrowser::callback(authorization, {{"code", "c"}, {"state", state}})};
        };
        break;
      case 1:
        rig.callbackWith({}, "/favicon.ico");
        break;
      case 2:
        rig.callbackWithState({{"error", "access_denied"}});
        break;
      case 3:
        rig.callbackWithState({{"error", "server_error"}});
        break;
      case 4:
        rig.callbackWithState({});
        break;
      case 5:
        // The parameter is present but empty, and must be treated like a missing one.
        rig.callbackWithState({{"code", ""}});
        break;
    }
    QString type;
    QCOMPARE(failureOf(rig.google->authenticate(), &type), message);
    QCOMPARE(type, errorType);
    QTRY_VERIFY(rig.browser->finished);
    QCOMPARE(rig.browser->visits.value(0).status, page);
    QCOMPARE(rig.browser->visits.value(0).body,
             QByteArray(page == 200 ? WindowsGoogleAuth::kSuccessPage
                                    : WindowsGoogleAuth::kInvalidPage));
    // None of these outcomes may get as far as the exchange.
    QVERIFY(rig.token.requests().isEmpty());
    QVERIFY(rig.callbackServerGone());
  }

  void tokenExchangeFailures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    // The response body is expected word for word at the end of the message.
    QTest::newRow("refused") << 400 << QByteArray(R"({"error":"invalid_grant"})")
                             << R"(Google token exchange failed: {"error":"invalid_grant"})";
    QTest::newRow("no ID token") << 200 << QByteArray(R"({"access_token":"a"})")
                                 << "Google did not return an ID token.";
    QTest::newRow("empty ID token")
        << 200 << QByteArray(R"({"id_token":""})") << "Google did not return an ID token.";
  }
  void tokenExchangeFailures() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    Rig rig;
    rig.tokenStatus = status;
    rig.tokenBody = body;
    rig.callbackWithState({{"code", "c"}});
    QCOMPARE(failureOf(rig.google->authenticate()), message);
    QVERIFY(rig.callbackServerGone());
  }

  void unreachableTokenEndpoint() {
    // Listening on port 0 lets the system pick a free port. Closing the probe at the end of the
    // block leaves a port number on which connections are refused.
    quint16 closedPort = 0;
    {
      QTcpServer probe;
      probe.listen(QHostAddress::LocalHost, 0);
      closedPort = probe.serverPort();
    }
    TestBrowser browser;
    // The browser lives on the stack, so the deleter does nothing. It is declared before the flow
    // and therefore outlives it.
    auto launcher = std::shared_ptr<TestBrowser>(&browser, [](TestBrowser*) {});
    browser.script = [](const QUrl& authorization) {
      return QList<QUrl>{TestBrowser::callback(
          authorization, {{"code", "c"}, {"state", TestBrowser::state(authorization)}})};
    };
    WindowsGoogleAuthOptions options;
    options.tokenBaseUrl = QUrl(QString("http://127.0.0.1:%1").arg(closedPort));
    options.urlLauncher = launcher;
    WindowsGoogleAuth google(kClientId, kClientSecret, std::make_shared<HttpClient>(), options);
    // There is no response body to quote here, and the message ends in "null" in its place.
    QCOMPARE(failureOf(google.authenticate()), QString("Google token exchange failed: null"));
  }

  void browserCannotBeOpened() {
    Rig rig;
    rig.browser->opens = false;
    QCOMPARE(failureOf(rig.google->authenticate()),
             QString("Could not open the browser for Google sign-in."));
    // Shows that the callback server was already listening when the launch failed. With port 0 the
    // next check would pass without proving anything.
    QVERIFY(rig.google->boundPort() != 0);
    QVERIFY(rig.callbackServerGone());
  }

  void noCallbackInTimeIsATimeout() {
    Rig rig;
    // The browser opens but never comes back, so only the timeout can end the attempt.
    rig.browser->script = [](const QUrl&) { return QList<QUrl>{}; };
    std::optional<QString> type;
    // The captures live in the lambda object and not in the coroutine's frame, so attempt has to
    // stay in scope until the coroutine is done.
    auto attempt = [&]() -> QCoro::Task<> {
      try {
        co_await rig.google->authenticate();
      } catch (const AppError& error) {
        type = error.typeName();
      }
    };
    QCoro::Task<> running = attempt();
    // Makes sure the flow is past the launch and waiting before the clock moves.
    QTRY_VERIFY(rig.browser->finished);
    // The limit is 300 seconds: at 299 the attempt must still be running, and one more second ends
    // it. The short wait lets a timeout that fired too early show up.
    rig.clock.advance(std::chrono::seconds(299));
    QTest::qWait(10);
    QVERIFY(!type);
    rig.clock.advance(std::chrono::seconds(1));
    QTRY_COMPARE(type, std::optional<QString>("TimeoutError"));
    QVERIFY(rig.callbackServerGone());
  }

  // Giving up ends the attempt as a decline at once, wherever it stands, and leaves nothing
  // waiting: neither the callback server nor the timeout that was bounding the wait.
  void cancelEndsTheAttemptAsADecline_data() {
    QTest::addColumn<bool>("duringExchange");
    QTest::newRow("waiting for the browser") << false;
    QTest::newRow("exchanging the code") << true;
  }
  void cancelEndsTheAttemptAsADecline() {
    QFETCH(bool, duringExchange);
    Rig rig;
    if (duringExchange) {
      rig.callbackWithState({{"code", "c"}});
      // Holds the answer back for 200 ms so that the cancel falls while the exchange is still
      // open.
      rig.token.answerDelay = std::chrono::milliseconds(200);
    } else {
      rig.browser->script = [](const QUrl&) { return QList<QUrl>{}; };
    }
    std::optional<QString> type;
    std::optional<QString> token;
    auto attempt = [&]() -> QCoro::Task<> {
      try {
        token = co_await rig.google->authenticate();
      } catch (const AppError& error) {
        type = error.typeName();
      }
    };
    QCoro::Task<> running = attempt();
    QTRY_VERIFY(rig.browser->finished);
    // The request has been recorded but its answer is still delayed, which is the moment the
    // cancel has to hit.
    if (duringExchange) QTRY_COMPARE(rig.token.requests().size(), 1);
    QVERIFY(!type);
    rig.google->cancel();
    // While the flow waits for the browser, cancel() ends it before returning, so the type is
    // compared without running the event loop. During an exchange the end may come a little later,
    // so the next check polls.
    if (!duringExchange) QCOMPARE(type, std::optional<QString>("GoogleAuthCanceledException"));
    QTRY_COMPARE(type, std::optional<QString>("GoogleAuthCanceledException"));
    QVERIFY(!token);
    QVERIFY(rig.google->isCanceled());
    QVERIFY(rig.callbackServerGone());
    // Moves the clock through the whole 300 second limit; the outcome must stay a decline and not
    // turn into a timeout.
    rig.clock.advance(std::chrono::seconds(300));
    QCOMPARE(type, std::optional<QString>("GoogleAuthCanceledException"));
  }
};

// Needs no GUI, since the browser is a test double, but the QCoreApplication made here is required
// for the sockets and timers to run.
QTEST_GUILESS_MAIN(TestWindowsGoogleAuth)
#include "tst_windows_google_auth.moc"
