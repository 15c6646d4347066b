// Smoke tests of the devserver's endpoint families, over real HTTP on loopback.
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

#include "core/platform/http_client.h"
#include "dev_server.h"
#include "task_runner.h"

using namespace tavrin;
using tavrin::devserver::DevServer;

// Lets the enum travel in a QVariant, which QTest needs for the kind column; the macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(tavrin::RequestError::Kind)

namespace {

// The URL alphabet without padding is the form a PKCE S256 challenge takes on the wire.
QString base64Url(const QByteArray& bytes) {
  return QString::fromLatin1(
      bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Folds both outcomes of a request into one value: the status of an answer, or the one carried by
// a RequestError. It is nullopt when the error has no status, so comparing with optional(401) also
// fails on a broken connection.
std::optional<int> statusOf(QCoro::Task<HttpResponse> task) {
  try {
    return test::runTask(std::move(task)).statusCode;
  } catch (const RequestError& error) {
    return error.statusCode();
  }
}

}  // namespace

// Each test runs against a new server built by init(), talks to it over HTTP through the backend
// and admin clients, and looks at its records directly through the server object.
class TestDevServer : public QObject {
  Q_OBJECT

 private:
  // Replaced before each test, so sessions, faults and counters don't carry over from one to the
  // next.
  std::unique_ptr<DevServer> server;
  std::unique_ptr<HttpClient> backend;
  // The admin side, with this run's token.
  std::unique_ptr<HttpClient> admin;
  // What the server prints; the email sign-in test reads its code from here.
  QStringList console;

  RequestOptions bearer(const QString& token) {
    RequestOptions options;
    options.headers.insert("Authorization", "Bearer " + token);
    return options;
  }

  // The redirect the authorization page answers with, not followed.
  QUrl authorize(const QUrlQuery& query) {
    QNetworkAccessManager manager;
    QUrl url(server->baseUrl() + "/google/o/oauth2/v2/auth");
    url.setQuery(query);
    QNetworkRequest request(url);
    // Followed automatically, the redirect would lead to the callback address, where no listener
    // runs in these tests, and the Location header would be lost.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Declared after the manager, so the reply is destroyed first.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // A timeout or any status but 302 gives an empty URL, which then fails the caller's
    // comparisons.
    if (!finished.wait(5000)) return {};
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 302) return {};
    return QUrl::fromEncoded(reply->rawHeader("Location"));
  }

 private slots:
  void init() {
    console.clear();
    devserver::DevServerOptions options;
    options.console = [this](const QString& line) { console.append(line); };
    server = std::make_unique<DevServer>(options);
    // Port 0 means that listening failed; the base URLs below depend on a real port.
    QVERIFY(server->listenOnLoopback() != 0);
    HttpClientOptions clientOptions = HttpClientOptions::backend();
    clientOptions.baseUrl = QUrl(server->baseUrl() + "/backend");
    backend = std::make_unique<HttpClient>(clientOptions);
    clientOptions.baseUrl = QUrl(server->baseUrl() + "/admin");
    // Added after the backend client is built, so that one is constructed without the admin token.
    clientOptions.headers.insert(devserver::kAdminTokenHeader, server->adminToken());
    admin = std::make_unique<HttpClient>(clientOptions);
  }

  // Anything of the admin side hands out secrets: only a caller that names this machine and
  // knows the run's token is answered.
  void adminAnswersOnlyTheRunsLocalCaller_data() {
    QTest::addColumn<QByteArray>("host");
    // Empty stands for the run's real token, filled in by the test since rows are built without
    // it; "-" sends no token header; other text is sent as it is.
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<int>("status");
    // The port in the Host values is a fixed 1, not the port connected to, so the 200 rows pass
    // only if the server judges the name alone.
    QTest::newRow("loopback address, token") << QByteArray("127.0.0.1:1") << QByteArray() << 200;
    QTest::newRow("localhost, token") << QByteArray("localhost:1") << QByteArray() << 200;
    QTest::newRow("IPv6 loopback, token") << QByteArray("[::1]:1") << QByteArray() << 200;
    QTest::newRow("no token") << QByteArray("127.0.0.1:1") << QByteArray("-") << 403;
    QTest::newRow("wrong token") << QByteArray("127.0.0.1:1") << QByteArray("adm_x") << 403;
    // The token is right here, yet the name is not a local one: this is what a page sends whose
    // DNS name was rebound to 127.0.0.1.
    QTest::newRow("rebound name") << QByteArray("evil.example:1") << QByteArray() << 403;
    // The part after the @ is the loopback address, so this row fails if user info is stripped
    // before comparing.
    QTest::newRow("user info") << QByteArray("evil@127.0.0.1") << QByteArray() << 403;
    QTest::newRow("no host") << QByteArray() << QByteArray() << 403;
  }
  void adminAnswersOnlyTheRunsLocalCaller() {
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, token);
    QFETCH(int, status);
    // Raw bytes: a client library would write its own Host header.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server->serverPorts().first());
    QVERIFY(socket.waitForConnected(5000));
    QByteArray head = "GET /admin/secrets HTTP/1.1\r\n";
    // An empty value leaves the header out altogether, rather than sending it blank.
    if (!host.isEmpty()) head += "Host: " + host + "\r\n";
    if (token != "-") {
      head += QByteArray(devserver::kAdminTokenHeader) + ": " +
              (token.isEmpty() ? server->adminToken().toUtf8() : token) + "\r\n";
    }
    socket.write(head + "Connection: close\r\n\r\n");
    QByteArray answer;
    // The macro evaluates this expression repeatedly, so each try appends what has arrived since,
    // until the status line is complete.
    QTRY_VERIFY_WITH_TIMEOUT((answer += socket.readAll()).contains("\r\n"), 5000);
    QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(status)), answer.constData());
    QCOMPARE(answer.contains("accessTokens"), status == 200);
  }

  // Walks the whole path: request a code, read it off the console, verify it, then use the access
  // token. Refusals along the way come as status 0 in the JSON body, so runTask returns them as
  // ordinary answers.
  void emailCodeSignInGivesASessionForTheUser() {
    auto answer =
        test::runTask(backend->post("/auth/request-code", QJsonObject{{"email", "nope"}}));
    QCOMPARE(answer.jsonObject().value("status").toInt(), 0);

    answer = test::runTask(
        backend->post("/auth/request-code", QJsonObject{{"email", "new@tavrin.test"}}));
    QCOMPARE(answer.jsonObject().value("status").toInt(), 1);
    // One line in total: the refused address "nope" must not have printed a code.
    QCOMPARE(console.size(), 1);
    QVERIFY(!console.first().contains("new@tavrin.test"));
    // Without a six-digit match the code is empty, and the verification further down fails.
    const QString code = QRegularExpression("(\\d{6})").match(console.first()).captured(1);

    // A wrong guess must not use up the code, as the right one is accepted straight after.
    answer = test::runTask(backend->post(
        "/auth/verify-code",
        QJsonObject{{"code", "000000"}, {"email", "new@tavrin.test"}, {"device", "WINDOWS"}}));
    QCOMPARE(answer.jsonObject().value("status").toInt(), 0);
    QCOMPARE(answer.jsonObject().value("errors").toArray().size(), 1);

    answer = test::runTask(backend->post(
        "/auth/verify-code",
        QJsonObject{{"code", code}, {"email", "new@tavrin.test"}, {"device", "WINDOWS"}}));
    const QJsonObject response = answer.jsonObject().value("response").toObject();
    for (const char* key : {"access_token", "expiresAt", "refresh_token", "refreshExpiresAt"}) {
      QVERIFY2(response.contains(key), key);
    }
    QCOMPARE(response.value("userDto").toObject().value("email").toString(),
             QString("new@tavrin.test"));

    answer = test::runTask(backend->post("/users/current", std::nullopt,
                                         bearer(response.value("access_token").toString())));
    QCOMPARE(answer.jsonObject().value("response").toObject().value("email").toString(),
             QString("new@tavrin.test"));
  }

  // One refresh retires the whole old pair. The spent refresh token then answers 401, the old
  // access token 403, and the new access token 200.
  void refreshRotatesBothTokens() {
    const auto session = server->issueSession("test@tavrin.test");
    const auto answer = test::runTask(
        backend->post("/auth/login/refresh", QJsonObject{{"token", session.refreshToken}}));
    const QJsonObject fresh = answer.jsonObject().value("response").toObject();
    QVERIFY(fresh.value("access_token").toString() != session.accessToken);
    // Read before the spent token is tried again, so it counts just the successful refresh.
    QCOMPARE(server->refreshCalls(), 1);

    QCOMPARE(statusOf(backend->post("/auth/login/refresh",
                                    QJsonObject{{"token", session.refreshToken}})),
             std::optional<int>(401));
    QCOMPARE(statusOf(backend->get("/vpn-servers", bearer(session.accessToken))),
             std::optional<int>(403));
    QCOMPARE(statusOf(backend->get("/vpn-servers", bearer(fresh.value("access_token").toString()))),
             std::optional<int>(200));
  }

  void userEndpointsKeepTheirRecords() {
    // Without a token the answer is 401; a token that no longer counts gives 403, as at the end of
    // this test.
    QCOMPARE(statusOf(backend->get("/vpn-servers")), std::optional<int>(401));
    const QString token = server->issueSession("test@tavrin.test").accessToken;

    const auto servers = test::runTask(backend->get("/vpn-servers", bearer(token)));
    const QJsonArray list = servers.jsonObject().value("response").toArray();
    QVERIFY(list.size() >= 3);
    QVERIFY(!list.first().toObject().value("password").toString().isEmpty());

    test::runTask(backend->post("/users/server/country-request",
                                QJsonObject{{"countryName", "Chile"}}, bearer(token)));
    QCOMPARE(server->countryRequests(), QStringList{"Chile"});

    RequestOptions report = bearer(token);
    // The value -1 goes out as query text and must come back from the record as the number -1,
    // neither dropped nor clamped.
    report.queryParameters = {{"connectedAt", "-1"}, {"serverId", "2"}};
    test::runTask(backend->post("/users/server/connected", std::nullopt, report));
    QCOMPARE(server->connectionReports().size(), 1);
    QCOMPARE(server->connectionReports().first().connectedAt, -1);

    // Deleting the account must also end its session: the same token, accepted a moment ago, is
    // refused afterwards.
    test::runTask(backend->post("/users/delete", std::nullopt, bearer(token)));
    QVERIFY(!server->userByEmail("test@tavrin.test"));
    QCOMPARE(statusOf(backend->post("/users/current", std::nullopt, bearer(token))),
             std::optional<int>(403));
  }

  void ipServiceAndTranslations() {
    // An absolute URL is used in place of the client's /backend base, since this service sits
    // beside it on the server.
    const auto ip = test::runTask(backend->get(server->baseUrl() + "/json"));
    QVERIFY(!ip.jsonObject().value("YourFuckingIPAddress").toString().isEmpty());
    // Checks the type because toBool() would give false for a missing field as well.
    QVERIFY(ip.jsonObject().value("YourFuckingTorExit").isBool());

    // The version is opaque text and has to come back unchanged.
    server->setTranslations("fr", QJsonObject{{"hello", "Bonjour"}}, "v7");
    const auto set = test::runTask(backend->get("/translations/fr")).jsonObject();
    QCOMPARE(set.value("strings").toObject().value("hello").toString(), QString("Bonjour"));
    QCOMPARE(set.value("updated_at").toString(), QString("v7"));
  }

  void googleExchangeChecksThePkceVerifier_data() {
    QTest::addColumn<bool>("rightVerifier");
    QTest::newRow("right verifier") << true;
    QTest::newRow("wrong verifier") << false;
  }
  // Runs the authorization code flow by hand: the challenge goes to the authorization page, the
  // verifier to the token endpoint, and the ID token on to the backend's sign-in. The
  // wrong-verifier row stops at the token endpoint.
  void googleExchangeChecksThePkceVerifier() {
    QFETCH(bool, rightVerifier);
    // 9 + 60 = 69 characters, within the 43 to 128 that PKCE allows.
    const QString verifier = "verifier-" + QString(60, 'v');
    const QString challenge =
        base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
    const QString redirect = "http://127.0.0.1:45678/";
    QUrlQuery query;
    query.addQueryItem("client_id", server->options().googleClientId);
    query.addQueryItem("redirect_uri", redirect);
    query.addQueryItem("response_type", "code");
    query.addQueryItem("scope", "openid email profile");
    query.addQueryItem("state", "s-123");
    query.addQueryItem("code_challenge", challenge);
    query.addQueryItem("code_challenge_method", "S256");
    const QUrl back = authorize(query);
    // State and code are added as a query, so what remains without it must equal the redirect
    // address exactly.
    QCOMPARE(back.toString(QUrl::RemoveQuery), redirect);
    const QUrlQuery params(back);
    QCOMPARE(params.queryItemValue("state"), QString("s-123"));
    const QString code = params.queryItemValue("code");
    QVERIFY(!code.isEmpty());

    HttpClient google(HttpClientOptions{});
    QUrlQuery form;
    form.addQueryItem("client_id", server->options().googleClientId);
    form.addQueryItem("client_secret", server->options().googleClientSecret);
    form.addQueryItem("code", code);
    // One extra character changes the SHA-256 hash, so it no longer matches the challenge sent
    // earlier.
    form.addQueryItem("code_verifier", rightVerifier ? verifier : verifier + "x");
    form.addQueryItem("grant_type", "authorization_code");
    form.addQueryItem("redirect_uri", redirect);
    if (!rightVerifier) {
      QCOMPARE(statusOf(google.postForm(server->baseUrl() + "/google/token", form)),
               std::optional<int>(400));
      return;
    }
    const auto tokens = test::runTask(google.postForm(server->baseUrl() + "/google/token", form));
    const QString idToken = tokens.jsonObject().value("id_token").toString();
    QVERIFY(!idToken.isEmpty());
    const auto login = test::runTask(backend->post(
        "/auth/login/google", QJsonObject{{"token", idToken}, {"device", "WINDOWS"}}));
    QCOMPARE(login.jsonObject()
                 .value("response")
                 .toObject()
                 .value("userDto")
                 .toObject()
                 .value("registeredBy")
                 .toString(),
             QString("GOOGLE"));
  }

  // A denial still travels as a 302 to the redirect address, with error and state in its query,
  // which is why authorize() can read it. The challenge needn't be a real hash, as no exchange
  // follows.
  void googleCanDeny() {
    test::runTask(admin->post("/config", QJsonObject{{"denyGoogle", true}}));
    QUrlQuery query;
    query.addQueryItem("client_id", server->options().googleClientId);
    query.addQueryItem("redirect_uri", "http://127.0.0.1:45678/");
    query.addQueryItem("response_type", "code");
    query.addQueryItem("state", "s");
    query.addQueryItem("code_challenge", "c");
    query.addQueryItem("code_challenge_method", "S256");
    const QUrlQuery params(authorize(query));
    QCOMPARE(params.queryItemValue("error"), QString("access_denied"));
    QCOMPARE(params.queryItemValue("state"), QString("s"));
  }

  void adminInjectsFaults() {
    // With a count of 1 the fault is spent on the first request, so the second one gets 200 again.
    test::runTask(
        admin->post("/fault", QJsonObject{{"path", "/json"}, {"status", 500}, {"count", 1}}));
    QCOMPARE(statusOf(backend->get(server->baseUrl() + "/json")), std::optional<int>(500));
    QCOMPARE(statusOf(backend->get(server->baseUrl() + "/json")), std::optional<int>(200));

    test::runTask(admin->post(
        "/fault", QJsonObject{{"path", "/backend/translations/en"}, {"malformed", true}}));
    // The body is parsed in jsonObject(), so that call has to sit inside the macro along with the
    // request.
    QVERIFY_THROWS_EXCEPTION(FormatError,
                             test::runTask(backend->get("/translations/en")).jsonObject());

    const QString token = server->issueSession("test@tavrin.test").accessToken;
    // Refuses a valid token once, which differs from expiring it: the same token works on the next
    // request.
    test::runTask(admin->post("/forbid", QJsonObject{{"count", 1}}));
    QCOMPARE(statusOf(backend->get("/vpn-servers", bearer(token))), std::optional<int>(403));
    QCOMPARE(statusOf(backend->get("/vpn-servers", bearer(token))), std::optional<int>(200));

    // Tokens issued so far stop working, although this one had just been accepted.
    test::runTask(admin->post("/expire-tokens", QJsonObject{}));
    QCOMPARE(statusOf(backend->get("/vpn-servers", bearer(token))), std::optional<int>(403));

    test::runTask(
        admin->post("/fault", QJsonObject{{"path", "/backend/vpn-servers"}, {"statusZero", true}}));
    const auto state = test::runTask(admin->get("/state")).jsonObject();
    // The plain client doesn't refresh on a 403, so none of the refusals above may have led to a
    // refresh.
    QCOMPARE(state.value("refreshCalls").toInt(), 0);
  }

  void adminListsEverySecretItIssued() {
    const auto first = server->issueSession("test@tavrin.test");
    // Issues the one email code that the count further down expects.
    test::runTask(backend->post("/auth/request-code", QJsonObject{{"email", "test@tavrin.test"}}));
    const auto rotated = test::runTask(
        backend->post("/auth/login/refresh", QJsonObject{{"token", first.refreshToken}}));
    const QJsonObject fresh = rotated.jsonObject().value("response").toObject();

    const auto secrets = test::runTask(admin->get("/secrets")).jsonObject();
    const QJsonArray access = secrets.value("accessTokens").toArray();
    const QJsonArray refresh = secrets.value("refreshTokens").toArray();
    // Rotated-out tokens stay listed: they were on the wire once.
    QVERIFY(access.contains(first.accessToken));
    QVERIFY(access.contains(fresh.value("access_token")));
    QVERIFY(refresh.contains(first.refreshToken));
    QVERIFY(refresh.contains(fresh.value("refresh_token")));
    QCOMPARE(secrets.value("emailCodes").toArray().size(), 1);
    const QJsonArray servers = secrets.value("servers").toArray();
    QVERIFY(!servers.isEmpty());
    QVERIFY(!servers.first().toObject().value("password").toString().isEmpty());
  }

  void delayedAnswerArrivesLater() {
    server->setFault("/json", devserver::Fault{0, 300, false, false, 1});
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(statusOf(backend->get(server->baseUrl() + "/json")), std::optional<int>(200));
    // Allows 50 ms less than the 300 ms delay, since timers may fire slightly early.
    QVERIFY(timer.elapsed() >= 250);
  }

  // A held answer whose client has gone, or that the server still holds when it stops, is
  // released with it (the sanitizer tier reports a leak otherwise).
  void heldAnswersGoWithTheirClientOrServer() {
    // A delay of 60 seconds outlasts the test, so both requests below are still unanswered when
    // their client or the server goes.
    server->setFault("/json", devserver::Fault{0, 60'000, false, false, -1});
    HttpClientOptions impatient;
    // Gives up long before the delayed answer is due, leaving the server with an answer whose
    // client has gone.
    impatient.totalTimeout = std::chrono::milliseconds(200);
    HttpClient client(impatient);
    QVERIFY_THROWS_EXCEPTION(RequestError, test::runTask(client.get(server->baseUrl() + "/json")));
    // This one is still held when the server goes.
    auto pending = backend->get(server->baseUrl() + "/json");
    // Counts the timed-out request and the pending one. Waiting for the second to reach the server
    // ensures that it is held there before the reset.
    QTRY_COMPARE(server->requestCount("/json"), 2);
    server.reset();
    // Stopping the server must end the waiting request with an error instead of leaving it
    // hanging.
    QVERIFY_THROWS_EXCEPTION(RequestError, test::runTask(std::move(pending)));
  }

  // Both faults set over the admin side, as a person or a script would: an answer that drips a
  // byte at a time keeps the catalogue call busy no longer than its deadline, and one far past
  // the size cap is refused rather than decoded.
  void drippedAndOversizedAnswersAreBounded_data() {
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<RequestError::Kind>("kind");
    // Bytes keep arriving every 50 ms, so a timeout that restarts with each byte would not fire;
    // the limit on the total time has to.
    QTest::newRow("drip") << QJsonObject{{"dripMs", 50}} << RequestError::Kind::receiveTimeout;
    QTest::newRow("oversized") << QJsonObject{{"oversizeBytes", 3 * kDefaultMaxResponseBytes}}
                               << RequestError::Kind::responseTooLarge;
  }
  void drippedAndOversizedAnswersAreBounded() {
    QFETCH(QJsonObject, fault);
    QFETCH(RequestError::Kind, kind);
    // Fault paths are the server's full paths, so the /backend prefix that the client takes from
    // its base URL is spelled out.
    fault.insert("path", "/backend/vpn-servers");
    test::runTask(admin->post("/fault", fault));
    const QString token = server->issueSession("test@tavrin.test").accessToken;

    HttpClientOptions options = HttpClientOptions::backend();
    options.baseUrl = QUrl(server->baseUrl() + "/backend");
    // At one byte per 50 ms, about 16 bytes arrive within this limit, far too few for the
    // catalogue.
    options.totalTimeout = std::chrono::milliseconds(800);
    HttpClient client(options);
    QElapsedTimer timer;
    timer.start();
    try {
      test::runTask(client.get("/vpn-servers", bearer(token)));
      QFAIL("the answer was taken");
    } catch (const RequestError& error) {
      QCOMPARE(error.kind(), kind);
      // An answer broken off midway is reported without a status, even if the server had already
      // sent one.
      QCOMPARE(error.statusCode(), std::nullopt);
    }
    // The seeded catalogue drips for about a minute; a slow machine still ends well before.
    QVERIFY2(timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));
  }
};

// No windows are needed, just an event loop for the sockets and timers, so the tests also run
// without a display.
QTEST_GUILESS_MAIN(TestDevServer)
#include "tst_devserver.moc"
