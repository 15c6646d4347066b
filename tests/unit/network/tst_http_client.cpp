/*
 * Drives HttpClient over real sockets against a LoopbackServer, covering how requests are built,
 * how answers and failures are reported, time and size limits, and interceptors. A typical test
 * scripts the server's answer, points a client at it with backendAt(), and then either runs the
 * task to its response or takes its failure from requestErrorOf(). The list of requests the server
 * recorded shows what was really sent, and also that nothing was sent where nothing should be.
 * Calls start as soon as they are made, so some tests hold a task while they wait for the server
 * or cancel it, and collect its outcome later.
 */
#include <QJsonDocument>
#include <QtTest>

#include "core/platform/http_client.h"
#include "loopback_server.h"
#include "task_runner.h"

using namespace tavrin;
using tavrin::test::LoopbackServer;
using tavrin::test::RecordedRequest;

// Lets the enum be used as a test data column. The macro has to stand at global scope, hence the
// fully qualified name.
Q_DECLARE_METATYPE(tavrin::RequestError::Kind)

namespace {

// Takes the backend's own options and changes the address and the three phase limits. The /backend
// suffix is why recorded targets begin with that path. The total timeout is not set here; a test
// that needs one sets it itself.
HttpClientOptions backendAt(const QString& base,
                            std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  HttpClientOptions options = HttpClientOptions::backend();
  options.baseUrl = QUrl(base + "/backend");
  options.connectTimeout = options.sendTimeout = options.receiveTimeout = limit;
  return options;
}

// Runs the task and returns the RequestError it fails with. Success becomes a runtime_error, so a
// test cannot pass because a call unexpectedly went through; exceptions of other types pass
// through unchanged.
RequestError requestErrorOf(QCoro::Task<HttpResponse> task) {
  try {
    test::runTask(std::move(task));
  } catch (const RequestError& error) {
    return error;
  }
  throw std::runtime_error("the request did not fail with a RequestError");
}

// Status and body are captured by value, since the handler outlives this call.
LoopbackServer::Handler always(int status, QByteArray body) {
  return [=](const RecordedRequest&) { return LoopbackServer::answer(status, body); };
}

// Records what each hook saw and acts as the test told it to.
class ScriptedInterceptor : public HttpInterceptor {
 public:
  // Both hooks pass things on unless replaced. They are plain std::function members, so a test can
  // swap them between calls while the client keeps holding the same interceptor.
  std::function<RequestAction(HttpRequest)> request = [](HttpRequest r) {
    return RequestAction::next(std::move(r));
  };
  std::function<ErrorAction(RequestError)> error = [](RequestError e) {
    return ErrorAction::next(std::move(e));
  };
  int requests = 0;
  int errors = 0;

  QCoro::Task<RequestAction> onRequest(HttpRequest r) override {
    ++requests;
    co_return request(std::move(r));
  }
  QCoro::Task<ErrorAction> onError(RequestError e) override {
    ++errors;
    co_return error(std::move(e));
  }
};

}  // namespace

class TestHttpClient : public QObject {
  Q_OBJECT

 private slots:
  void joinsPathsAndQuery_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("relative") << "https://h.example/backend"
                              << "/vpn-servers"
                              << "https://h.example/backend/vpn-servers";
    // The base's trailing slash and the path's leading one must merge into one.
    QTest::newRow("base with slash") << "https://h.example/backend/"
                                     << "/users/current"
                                     << "https://h.example/backend/users/current";
    // The reverse case: the slash that neither side has must be put in.
    QTest::newRow("no slash on either") << "https://h.example/backend"
                                        << "users"
                                        << "https://h.example/backend/users";
    QTest::newRow("language code") << "https://h.example/backend"
                                   << "/translations/de"
                                   << "https://h.example/backend/translations/de";
    // A path that is itself a full address replaces the base altogether.
    QTest::newRow("absolute unchanged") << "https://h.example/backend"
                                        << "https://ip.example/json"
                                        << "https://ip.example/json";
  }
  void joinsPathsAndQuery() {
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    HttpRequest request;
    request.baseUrl = QUrl(base);
    request.path = path;
    QCOMPARE(request.uri().toString(), expected);
    // uri() is worked out from the fields at each call, so parameters set after the first call
    // still show up in the second.
    request.queryParameters = {{"connectedAt", "-1"}, {"serverId", "7"}};
    QCOMPARE(request.uri().toString(), expected + "?connectedAt=-1&serverId=7");
  }

  void sendsDefaultHeadersBodyAndDecodesJson() {
    LoopbackServer server(always(200, R"({"status":1,"response":[1,2]})"));
    HttpClient client(backendAt(server.baseUrl()));
    RequestOptions options;
    // Set here to be looked for in two places: on the request kept in the response, where it must
    // be, and among the headers sent, where it must not.
    options.extra.insert(request_extra::kRequiresAuth, true);
    options.queryParameters = {{"serverId", "3"}};
    const HttpResponse response = test::runTask(client.post(
        "/users/server/country-request", QJsonObject{{"countryName", "Chile"}}, options));

    QCOMPARE(response.statusCode, 200);
    QCOMPARE(response.jsonObject().value("status").toInt(), 1);
    QVERIFY(response.request.flag(request_extra::kRequiresAuth));
    QCOMPARE(server.requests().size(), 1);
    const RecordedRequest& seen = server.requests().first();
    QCOMPARE(seen.method, QByteArray("POST"));
    QCOMPARE(seen.target, QByteArray("/backend/users/server/country-request?serverId=3"));
    QCOMPARE(seen.headers.value("accept"), QByteArray("application/json"));
    QCOMPARE(seen.headers.value("content-type"), QByteArray("application/json"));
    QCOMPARE(QJsonDocument::fromJson(seen.body).object().value("countryName").toString(),
             QString("Chile"));
    // Extras steer the client; they never travel as headers.
    QVERIFY(!seen.headers.contains("requiresauth"));
  }

  // The data column shows how an error body is decoded: JSON as its value, other text as a string,
  // and an empty body as null.
  void statusOutside2xxIsBadResponse_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QJsonValue>("data");
    QTest::newRow("403 with JSON")
        << 403 << QByteArray(R"({"status":0})") << QJsonValue(QJsonObject{{"status", 0}});
    QTest::newRow("500 with text") << 500 << QByteArray("oops") << QJsonValue("oops");
    QTest::newRow("404 empty") << 404 << QByteArray() << QJsonValue(QJsonValue::Null);
    QTest::newRow("302 without location") << 302 << QByteArray() << QJsonValue(QJsonValue::Null);
  }
  // A bad status still brings the whole response along with the error, as well as the request that
  // led to it.
  void statusOutside2xxIsBadResponse() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QJsonValue, data);
    LoopbackServer server(always(status, body));
    HttpClient client(backendAt(server.baseUrl()));
    const RequestError error = requestErrorOf(client.get("/vpn-servers"));
    QCOMPARE(error.kind(), RequestError::Kind::badResponse);
    QCOMPARE(error.statusCode(), std::optional<int>(status));
    QCOMPARE(error.response()->data, data);
    QCOMPARE(error.request().uri().path(), QString("/backend/vpn-servers"));
  }

  void redirectIsNotFollowed() {
    // A second server on another port is the redirect's destination. It would answer 200, so a
    // client that followed the redirect would fail the test twice: the call would succeed, and
    // this server would have recorded a request.
    LoopbackServer target(always(200, R"({"status":1})"));
    LoopbackServer server([&target](const RecordedRequest&) -> std::optional<QByteArray> {
      return "HTTP/1.1 302 Found\r\nLocation: " + target.baseUrl().toUtf8() +
             "/elsewhere\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    });
    HttpClient client(backendAt(server.baseUrl()));
    RequestOptions options;
    // Gives the request something that must not reach the other address.
    options.headers.insert("Authorization", "Bearer secret-token");
    const RequestError error = requestErrorOf(client.get("/users/current", options));
    QCOMPARE(error.kind(), RequestError::Kind::badResponse);
    QCOMPARE(error.statusCode(), std::optional<int>(302));
    QVERIFY(target.requests().isEmpty());
  }

  void formValuesAreEncodedOneByOne() {
    LoopbackServer server(always(200, R"({"status":1})"));
    HttpClient client(backendAt(server.baseUrl()));
    QUrlQuery form;
    // The value is full of characters that mean something in a form: a bare + reads as a space, &
    // starts a new pair, and = splits name from value. So / becomes %2F, + becomes %2B, the space
    // %20, & %26 and = %3D, while the & between the two pairs stays as it is.
    form.addQueryItem("code", "4/a+b c&d=e");
    form.addQueryItem("grant_type", "authorization_code");
    test::runTask(client.postForm("/token", form));
    QCOMPARE(server.requests().first().body,
             QByteArray("code=4%2Fa%2Bb%20c%26d%3De&grant_type=authorization_code"));
  }

  void silenceAfterSendingIsAReceiveTimeout() {
    // The server accepts the connection and reads the request but returns no answer, so connecting
    // and sending succeed and only the wait for the answer can run out.
    LoopbackServer server([](const RecordedRequest&) { return std::nullopt; });
    HttpClient client(backendAt(server.baseUrl(), std::chrono::milliseconds(300)));
    QElapsedTimer timer;
    timer.start();
    const RequestError error = requestErrorOf(client.get("/vpn-servers"));
    QCOMPARE(error.kind(), RequestError::Kind::receiveTimeout);
    QVERIFY(!error.response());
    // The bound is loose to allow for a slow machine, but lies below the 5 s that backendAt() uses
    // by default, so it shows that the 300 ms limit was applied.
    QVERIFY(timer.elapsed() < 4000);
  }

  // The limit is a promise to the server: an answer just inside it is taken, one just outside
  // is not. A few calls each, since an imprecise timer errs only now and then.
  void answersJustInsideTheLimitAreTaken_data() {
    QTest::addColumn<int>("delay");
    QTest::addColumn<bool>("taken");
    // The limit is 2000 ms. A timer 5 % early would fire at 1900 ms, before the answer at 1920 ms,
    // and so fail this row; one 5 % late would fire at 2100 ms, still before the 2200 ms of the
    // next row.
    QTest::newRow("4 % inside") << 1920 << true;
    QTest::newRow("10 % outside") << 2200 << false;
  }

  void answersJustInsideTheLimitAreTaken() {
    QFETCH(int, delay);
    QFETCH(bool, taken);
    LoopbackServer server(always(200, R"({"status":1})"));
    server.answerDelay = std::chrono::milliseconds(delay);
    HttpClient client(backendAt(server.baseUrl(), std::chrono::seconds(2)));
    constexpr int kCalls = 4;
    int answered = 0;
    int timedOut = 0;
    for (int i = 0; i < kCalls; ++i) {
      // The calls are not awaited one by one: all four are under way together, so the test takes
      // about one limit's time instead of four.
      client.get("/vpn-servers")
          .then([&answered](HttpResponse) { ++answered; },
                [&timedOut](const std::exception& error) {
                  // Only receive timeouts are counted. With any other failure the sum stays below
                  // four, and the wait below ends in a test failure.
                  const auto* failure = dynamic_cast<const RequestError*>(&error);
                  if (failure && failure->kind() == RequestError::Kind::receiveTimeout) ++timedOut;
                });
    }
    QTRY_COMPARE_WITH_TIMEOUT(answered + timedOut, kCalls, 10000);
    QCOMPARE(answered, taken ? kCalls : 0);
  }

  void refusedConnectionIsAConnectionError() {
    quint16 port = 0;
    {
      // Listens just long enough to learn a free port. Once the scope ends nothing listens there,
      // so a connection to it is refused.
      LoopbackServer closed([](const RecordedRequest&) { return std::nullopt; });
      port = closed.port();
    }
    HttpClient client(backendAt(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    QCOMPARE(requestErrorOf(client.get("/vpn-servers")).kind(),
             RequestError::Kind::connectionError);
  }

  // No server is needed, since the client must turn these addresses down itself. A private address
  // is still not the local machine, and a loopback address does not excuse another scheme.
  void plainHttpOnlyToLoopback_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("remote host") << "http://example.com/json";
    QTest::newRow("private address") << "http://10.0.0.1/json";
    QTest::newRow("other scheme") << "ftp://127.0.0.1/json";
  }
  void plainHttpOnlyToLoopback() {
    QFETCH(QString, url);
    HttpClient client(HttpClientOptions::backend());
    const RequestError error = requestErrorOf(client.get(url));
    QCOMPARE(error.kind(), RequestError::Kind::unknown);
    // The wording is checked because the kind alone would not show that the address rule was the
    // cause.
    QVERIFY2(error.message().contains("loopback") || error.message().contains("scheme"),
             qPrintable(error.message()));
  }

  // Cut off after the status line of a 200 has arrived, while its body still drips in: the call
  // reports why it was cut, and no status, since nobody received that answer whole.
  void cutCallsReportTheirOwnError_data() {
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<RequestError::Kind>("kind");
    QTest::newRow("cancelled") << true << RequestError::Kind::cancelled;
    QTest::newRow("past the deadline") << false << RequestError::Kind::receiveTimeout;
  }
  // The cancel row sets the total timeout to 0, which has to mean no deadline: the call must still
  // be running after the wait of 200 ms. The other row leaves it to the 600 ms deadline to end the
  // call.
  void cutCallsReportTheirOwnError() {
    QFETCH(bool, cancel);
    QFETCH(RequestError::Kind, kind);
    // 200 spaces and 12 characters of JSON make 212 bytes; at 40 ms each, the body takes about 8.5
    // s. Leading spaces are allowed in JSON, so the answer would be valid if it were left to
    // finish.
    LoopbackServer server(always(200, QByteArray(200, ' ') + R"({"status":1})"));
    server.dripInterval = std::chrono::milliseconds(40);
    HttpClientOptions options = backendAt(server.baseUrl(), std::chrono::seconds(2));
    // Without a deadline the drip, a byte well inside each phase limit, would be taken after 8 s.
    options.totalTimeout = cancel ? std::chrono::milliseconds(0) : std::chrono::milliseconds(600);
    HttpClient client(options);
    QElapsedTimer timer;
    timer.start();
    auto task = client.get("/vpn-servers");
    if (cancel) {
      // Cancelling waits until the server has the request, and then a little longer for the head,
      // which is sent at once, to reach the client. Otherwise this would only test a call that had
      // no status yet.
      QTRY_COMPARE(server.requests().size(), 1);
      QTest::qWait(200);
      client.cancelAll();
    }
    const RequestError error = requestErrorOf(std::move(task));
    QCOMPARE(error.kind(), kind);
    QVERIFY(!error.response());
    QCOMPARE(error.statusCode(), std::nullopt);
    QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
  }

  // The cap holds however the size shows: declared up front, or only as the bytes come in.
  void answerPastTheCapIsCutOff_data() {
    // The cap is 65536 bytes. The test slot below sets the same figure in maxResponseBytes, so the
    // two have to be changed together.
    constexpr int kCap = 64 * 1024;
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("taken");
    QTest::newRow("at the cap") << LoopbackServer::answer(200, QByteArray(kCap, 'x')) << true;
    QTest::newRow("one byte past")
        << LoopbackServer::answer(200, QByteArray(kCap + 1, 'x')) << false;
    QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The chunk size is written in hex: 4000 is 16384 bytes, so eight chunks carry 131072, twice
    // the cap, without any length being declared.
    for (int i = 0; i < 8; ++i) chunked += "4000\r\n" + QByteArray(0x4000, 'x') + "\r\n";
    QTest::newRow("chunked, no length") << chunked + "0\r\n\r\n" << false;
    // Only the head is ever sent: the declared length alone ends the call.
    QTest::newRow("declared past the cap")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 67108864\r\n\r\n") << false;
  }
  void answerPastTheCapIsCutOff() {
    QFETCH(QByteArray, answer);
    QFETCH(bool, taken);
    LoopbackServer server([answer](const RecordedRequest&) { return answer; });
    HttpClientOptions options = backendAt(server.baseUrl());
    options.maxResponseBytes = 64 * 1024;
    HttpClient client(options);
    if (taken) {
      // The body is no JSON, which does not matter here: a 2xx answer of exactly the cap's size is
      // taken, with all its bytes.
      QCOMPARE(test::runTask(client.get("/vpn-servers")).rawBody.size(), 64 * 1024);
      return;
    }
    const RequestError error = requestErrorOf(client.get("/vpn-servers"));
    QCOMPARE(error.kind(), RequestError::Kind::responseTooLarge);
    QVERIFY(!error.response());
  }

  void cancelAllFailsRequestsInFlight() {
    LoopbackServer server([](const RecordedRequest&) { return std::nullopt; });
    HttpClient client(backendAt(server.baseUrl()));
    auto task = client.get("/vpn-servers");
    // Makes sure the request has arrived before it is cancelled. The task keeps its failure until
    // it is run below.
    QTRY_COMPARE(server.requests().size(), 1);
    client.cancelAll();
    QCOMPARE(requestErrorOf(std::move(task)).kind(), RequestError::Kind::cancelled);
  }

  // The flag separates text that is not JSON, a FormatError, from an empty body or JSON of another
  // kind, a TypeError.
  void responseBodyMustBeAnObjectWhereDecoded_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("formatError");
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("null") << QByteArray("null") << false;
    QTest::newRow("array") << QByteArray("[1]") << false;
    QTest::newRow("not JSON") << QByteArray("<html>") << true;
  }
  void responseBodyMustBeAnObjectWhereDecoded() {
    QFETCH(QByteArray, body);
    QFETCH(bool, formatError);
    LoopbackServer server(always(200, body));
    HttpClient client(backendAt(server.baseUrl()));
    // Reading only the status accepts any body.
    const HttpResponse response = test::runTask(client.post("/users/logout"));
    // Decoding errors show up only when jsonObject() is called; the call itself has already
    // succeeded with status 200.
    if (formatError) {
      QVERIFY_THROWS_EXCEPTION(FormatError, response.jsonObject());
    } else {
      QVERIFY_THROWS_EXCEPTION(TypeError, response.jsonObject());
    }
  }

  void requestHookCanChangeResolveOrReject() {
    LoopbackServer server(always(200, "{}"));
    HttpClient client(backendAt(server.baseUrl()));
    auto hook = std::make_shared<ScriptedInterceptor>();
    client.addInterceptor(hook);

    hook->request = [](HttpRequest r) {
      r.headers.insert("Authorization", "Bearer t");
      return RequestAction::next(std::move(r));
    };
    test::runTask(client.get("/a"));
    QCOMPARE(server.requests().last().headers.value("authorization"), QByteArray("Bearer t"));

    // Resolving answers the call without the network. The server only gives 200, so status 299
    // proves where the response came from, and the request count stays at 1.
    hook->request = [](HttpRequest r) {
      return RequestAction::resolve(HttpResponse{r, 299, "{}", QJsonObject{}});
    };
    QCOMPARE(test::runTask(client.get("/b")).statusCode, 299);
    QCOMPARE(server.requests().size(), 1);

    hook->request = [](HttpRequest r) {
      return RequestAction::reject(
          RequestError(r, RequestError::Kind::cancelled, "No active session"));
    };
    const RequestError error = requestErrorOf(client.get("/c"));
    QCOMPARE(error.message(), QString("No active session"));
    QCOMPARE(error.kind(), RequestError::Kind::cancelled);
    // A rejection by the request hook goes straight to the caller without passing through the
    // error hook.
    QCOMPARE(hook->errors, 0);
    QCOMPARE(server.requests().size(), 1);
  }

  void errorHooksPassOnResolveOrReject() {
    LoopbackServer server(always(403, "{}"));
    HttpClient client(backendAt(server.baseUrl()));
    auto first = std::make_shared<ScriptedInterceptor>();
    auto second = std::make_shared<ScriptedInterceptor>();
    client.addInterceptor(first);
    client.addInterceptor(second);

    // Passed on unchanged through both.
    QCOMPARE(requestErrorOf(client.get("/a")).statusCode(), std::optional<int>(403));
    // Error hooks run in the order they were added, and passing the error on is what lets the
    // second one see it.
    QCOMPARE(second->errors, 1);

    // Turns the 403 into a success. That ends the chain, so the second hook's count stays at 1.
    first->error = [](RequestError e) {
      return ErrorAction::resolve(HttpResponse{e.request(), 200, "{}", QJsonObject{}});
    };
    QCOMPARE(test::runTask(client.get("/b")).statusCode, 200);
    QCOMPARE(second->errors, 1);

    // Rejecting ends the chain as well, but with a new error in place of the 403; again the second
    // hook is not asked.
    first->error = [](RequestError e) {
      return ErrorAction::reject(
          RequestError(e.request(), RequestError::Kind::unknown, "replaced"));
    };
    QCOMPARE(requestErrorOf(client.get("/c")).message(), QString("replaced"));
    QCOMPARE(second->errors, 1);
  }
};

// The QCoreApplication made here supplies the event loop on which the client, the loopback servers
// and their timers all depend.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
