// Smoke tests of the devserver's endpoint families, over real HTTP on loopback.
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QtTest>

#include "core/platform/http_client.h"
#include "dev_server.h"
#include "task_runner.h"

using namespace tavrin;
using tavrin::devserver::DevServer;

namespace {

QString base64Url(const QByteArray& bytes) {
  return QString::fromLatin1(
      bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<int> statusOf(QCoro::Task<HttpResponse> task) {
  try {
    return test::runTask(std::move(task)).statusCode;
  } catch (const RequestError& error) {
    return error.statusCode();
  }
}

}  // namespace

class TestDevServer : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<DevServer> server;
  std::unique_ptr<HttpClient> backend;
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
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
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
    QVERIFY(server->listenOnLoopback() != 0);
    HttpClientOptions clientOptions = HttpClientOptions::backend();
    clientOptions.baseUrl = QUrl(server->baseUrl() + "/backend");
    backend = std::make_unique<HttpClient>(clientOptions);
  }

  void emailCodeSignInGivesASessionForTheUser() {
    auto answer =
        test::runTask(backend->post("/auth/request-code", QJsonObject{{"email", "nope"}}));
    QCOMPARE(answer.jsonObject().value("status").toInt(), 0);

    answer = test::runTask(
        backend->post("/auth/request-code", QJsonObject{{"email", "new@tavrin.test"}}));
    QCOMPARE(answer.jsonObject().value("status").toInt(), 1);
    QCOMPARE(console.size(), 1);
    QVERIFY(!console.first().contains("new@tavrin.test"));
    const QString code = QRegularExpression("(\\d{6})").match(console.first()).captured(1);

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

  void refreshRotatesBothTokens() {
    const auto session = server->issueSession("test@tavrin.test");
    const auto answer = test::runTask(
        backend->post("/auth/login/refresh", QJsonObject{{"token", session.refreshToken}}));
    const QJsonObject fresh = answer.jsonObject().value("response").toObject();
    QVERIFY(fresh.value("access_token").toString() != session.accessToken);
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
    report.queryParameters = {{"connectedAt", "-1"}, {"serverId", "2"}};
    test::runTask(backend->post("/users/server/connected", std::nullopt, report));
    QCOMPARE(server->connectionReports().size(), 1);
    QCOMPARE(server->connectionReports().first().connectedAt, -1);

    test::runTask(backend->post("/users/delete", std::nullopt, bearer(token)));
    QVERIFY(!server->userByEmail("test@tavrin.test"));
    QCOMPARE(statusOf(backend->post("/users/current", std::nullopt, bearer(token))),
             std::optional<int>(403));
  }

  void ipServiceAndTranslations() {
    const auto ip = test::runTask(backend->get(server->baseUrl() + "/json"));
    QVERIFY(!ip.jsonObject().value("YourFuckingIPAddress").toString().isEmpty());
    QVERIFY(ip.jsonObject().value("YourFuckingTorExit").isBool());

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
  void googleExchangeChecksThePkceVerifier() {
    QFETCH(bool, rightVerifier);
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

  void googleCanDeny() {
    test::runTask(
        backend->post(server->baseUrl() + "/admin/config", QJsonObject{{"denyGoogle", true}}));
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
    const QString admin = server->baseUrl() + "/admin";
    test::runTask(backend->post(admin + "/fault",
                                QJsonObject{{"path", "/json"}, {"status", 500}, {"count", 1}}));
    QCOMPARE(statusOf(backend->get(server->baseUrl() + "/json")), std::optional<int>(500));
    QCOMPARE(statusOf(backend->get(server->baseUrl() + "/json")), std::optional<int>(200));

    test::runTask(backend->post(
        admin + "/fault", QJsonObject{{"path", "/backend/translations/en"}, {"malformed", true}}));
    QVERIFY_THROWS_EXCEPTION(FormatError,
                             test::runTask(backend->get("/translations/en")).jsonObject());

    const QString token = server->issueSession("test@tavrin.test").accessToken;
    test::runTask(backend->post(admin + "/forbid", QJsonObject{{"count", 1}}));
    QCOMPARE(statusOf(backend->get("/vpn-servers", bearer(token))), std::optional<int>(403));
    QCOMPARE(statusOf(backend->get("/vpn-servers", bearer(token))), std::optional<int>(200));

    test::runTask(backend->post(admin + "/expire-tokens", QJsonObject{}));
    QCOMPARE(statusOf(backend->get("/vpn-servers", bearer(token))), std::optional<int>(403));

    test::runTask(backend->post(
        admin + "/fault", QJsonObject{{"path", "/backend/vpn-servers"}, {"statusZero", true}}));
    const auto state = test::runTask(backend->get(admin + "/state")).jsonObject();
    QCOMPARE(state.value("refreshCalls").toInt(), 0);
  }

  void adminListsEverySecretItIssued() {
    const QString admin = server->baseUrl() + "/admin";
    const auto first = server->issueSession("test@tavrin.test");
    test::runTask(backend->post("/auth/request-code", QJsonObject{{"email", "test@tavrin.test"}}));
    const auto rotated = test::runTask(
        backend->post("/auth/login/refresh", QJsonObject{{"token", first.refreshToken}}));
    const QJsonObject fresh = rotated.jsonObject().value("response").toObject();

    const auto secrets = test::runTask(backend->get(admin + "/secrets")).jsonObject();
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
    QVERIFY(timer.elapsed() >= 250);
  }
};

QTEST_GUILESS_MAIN(TestDevServer)
#include "tst_devserver.moc"
