// NetworkService's requests and decoding against a scripted loopback server, over real HTTP.
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "core/models/json_fields.h"
#include "core/platform/http_client.h"
#include "core/services/auth/auth_service.h"
#include "core/services/network/network_service.h"
#include "core/utils/fake_clock.h"
#include "diagnostics_capture.h"
#include "loopback_server.h"
#include "recording_secure_store.h"
#include "task_runner.h"

using namespace tavrin;
using test::LoopbackServer;
using test::RecordedRequest;

namespace {

// A signed-in AuthService and a NetworkService aimed at a server that answers every request with
// `status` and `body`.
struct Scripted {
  Scripted(int status, QByteArray body)
      : server([=](const RecordedRequest&) { return LoopbackServer::answer(status, body); }) {
    // The session is planted directly through _setSession, so no sign-in has to be scripted on the
    // server first.
    auth = std::make_shared<AuthService>(nullptr, nullptr,
                                         std::make_shared<SessionStorage>(store.client()), clock);
    // An hour left on the access token is far outside the refresh margin, which the session tests
    // pin between 119 and 121 seconds. No refresh goes out ahead of the call, so last() shows the
    // request under test.
    test::runTask(auth->_setSession(
        SessionModel{"token-1", clock.now().addSecs(3600), "refresh-1", clock.now().addDays(30)}));
    HttpClientOptions options = HttpClientOptions::backend();
    // Backend calls resolve under /backend and the IP lookup goes to /json, both on the same
    // server, so one request log shows which URL a call used.
    options.baseUrl = QUrl(server.baseUrl() + "/backend");
    network = std::make_shared<NetworkService>(auth, std::make_shared<HttpClient>(options),
                                               QUrl(server.baseUrl() + "/json"));
  }

  // Call it only after a request has been run to its end: last() on an empty list is invalid.
  const RecordedRequest& last() const { return server.requests().last(); }

  FakeClock clock;
  test::RecordingSecureStore store;
  LoopbackServer server;
  std::shared_ptr<AuthService> auth;
  std::shared_ptr<NetworkService> network;
};

}  // namespace

// Each test builds its own Scripted, runs one call to its end with runTask, then checks the
// decoded result and the request that the server recorded. A rig gives the same answer to every
// request, so a test that needs another answer builds another rig.
class TestNetworkService : public QObject {
  Q_OBJECT

 private slots:
  // The envelope's own status decides the outcome: 1 yields the records, 0 throws TypeError and 2
  // throws FormatError. All four answers are HTTP 200, so the two failures can only come from
  // reading the body.
  void fetchServersDecodesTheEnvelope() {
    Scripted empty(200, R"({"status":1,"errors":[],"response":[]})");
    QVERIFY(test::runTask(empty.network->fetchServers()).isEmpty());
    QCOMPARE(empty.last().method, QByteArray("GET"));
    QCOMPARE(empty.last().target, QByteArray("/backend/vpn-servers"));
    QCOMPARE(empty.last().headers.value("authorization"), QByteArray("Bearer token-1"));

    Scripted one(200,
                 R"({"status":1,"response":[{"id":4,"name":"Tokyo","flag":"f",
        "country":"Japan","server_address":"jp.test","username":"u","password":"p"}]})");
    const auto servers = test::runTask(one.network->fetchServers());
    QCOMPARE(servers.size(), 1);
    QCOMPARE(servers.first().serverAddress, QString("jp.test"));

    Scripted failure(200, R"({"status":0,"errors":["nope"]})");
    QVERIFY_THROWS_EXCEPTION(TypeError, test::runTask(failure.network->fetchServers()));
    // The response here is a valid empty list, so the unknown status alone has to cause the error.
    Scripted badStatus(200, R"({"status":2,"response":[]})");
    QVERIFY_THROWS_EXCEPTION(FormatError, test::runTask(badStatus.network->fetchServers()));
  }

  // One bad record of five, as a faulty backend sends it: the four sound ones are shown, and the
  // log names the field at fault but not what it held.
  void oneBadServerRecordLeavesTheRest() {
    // The capture has to exist before the fetch, or the line about the skipped record would be
    // missed.
    test::DiagnosticsCapture diagnostics;
    QJsonArray records;
    for (int id = 1; id <= 5; ++id) {
      records.append(QJsonObject{{"id", id},
                                 {"name", QString("Server %1").arg(id)},
                                 {"flag", "https://flags.test/de.svg"},
                                 {"country", "Germany"},
                                 {"server_address", "de.test"},
                                 {"username", "u"},
                                 {"password", "p"}});
    }
    // toObject() returns a copy, so the changed record must be written back into the array. Index
    // 1 is the record with id 2, and 4242 is a number where text is expected, distinctive enough
    // to search for in the log.
    QJsonObject bad = records[1].toObject();
    bad.insert("name", 4242);
    records[1] = bad;
    Scripted rig(200, QJsonDocument(QJsonObject{{"status", 1}, {"response", records}}).toJson());
    const auto servers = test::runTask(rig.network->fetchServers());
    QCOMPARE(servers.size(), 4);
    // Ids 1, 3, 4 and 5 remain in their order, so index 1 now holds id 3. That shows it was id 2
    // that was dropped.
    QCOMPARE(servers[1].id, 3);
    QCOMPARE(diagnostics.messages(), QStringList{"Server records skipped: 1, malformed \"name\""});
    QVERIFY(!diagnostics.messages().join(' ').contains("4242"));
  }

  void fetchCurrentUserPostsWithoutBody() {
    Scripted rig(200, R"({"status":1,"response":{"id":9,"email":"a@b.test","firstName":"Ann"}})");
    const UserModel user = test::runTask(rig.network->fetchCurrentUser());
    QCOMPARE(user.id, 9);
    QCOMPARE(rig.last().method, QByteArray("POST"));
    QCOMPARE(rig.last().target, QByteArray("/backend/users/current"));
    QVERIFY(rig.last().body.isEmpty());
  }

  // Each row pairs a 2xx status with a body that could not be decoded as a success: a status 0
  // envelope, text that is not JSON, or nothing. The calls must complete all the same, because
  // only the HTTP status counts for them.
  void statusOnlyCallsAcceptAny2xx_data() {
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    // The same kind of envelope makes fetchServers throw TypeError.
    const QByteArray failure = R"({"status":0,"errors":["Something went wrong"]})";
    QTest::newRow("logout") << 0 << 200 << QByteArray("/backend/users/logout") << failure;
    QTest::newRow("delete") << 1 << 202 << QByteArray("/backend/users/delete") << failure;
    QTest::newRow("country") << 2 << 201 << QByteArray("/backend/users/server/country-request")
                             << QByteArray("not json");
    QTest::newRow("logout empty") << 0 << 204 << QByteArray("/backend/users/logout")
                                  << QByteArray();
  }
  void statusOnlyCallsAcceptAny2xx() {
    QFETCH(int, operation);
    QFETCH(int, status);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    Scripted rig(status, body);
    // The operation column picks the call: 0 logs out, 1 deletes the account and 2 requests a
    // country. A QCoro task can only be moved, hence the std::move into runTask.
    QCoro::Task<void> call = operation == 0   ? rig.network->logout()
                             : operation == 1 ? rig.network->deleteAccount()
                                              : rig.network->requestCountry("Chile");
    // This line is itself a check, since an exception leaving runTask fails the test.
    test::runTask(std::move(call));
    QCOMPARE(rig.last().method, QByteArray("POST"));
    QCOMPARE(rig.last().target, path);
    QCOMPARE(rig.last().headers.value("authorization"), QByteArray("Bearer token-1"));
    if (operation == 2) QCOMPARE(rig.last().body, QByteArray(R"({"countryName":"Chile"})"));
  }

  // The time is given in microseconds and sent in whole milliseconds, rounded towards minus
  // infinity. 500'500 µs is 500.5 ms and goes out as 500, which rules out rounding up.
  void connectionIntentSendsFloorMilliseconds_data() {
    QTest::addColumn<qint64>("microseconds");
    QTest::addColumn<QByteArray>("connectedAt");
    QTest::newRow("half a second after the epoch") << 500'000LL << QByteArray("500");
    QTest::newRow("half a millisecond after the epoch") << 500'500LL << QByteArray("500");
    // This row tells floor from truncation: -500 µs is -0.5 ms, which floors to -1 but would
    // truncate to 0.
    QTest::newRow("half a millisecond before the epoch") << -500LL << QByteArray("-1");
    // 1765800000123 does not fit in 32 bits, so the value must stay 64 bits wide all the way into
    // the query.
    QTest::newRow("exact") << 1'765'800'000'123'000LL << QByteArray("1765800000123");
  }
  void connectionIntentSendsFloorMilliseconds() {
    QFETCH(qint64, microseconds);
    QFETCH(QByteArray, connectedAt);
    Scripted rig(200, "{}");
    // This conversion compiles only where the clock can hold microseconds exactly, so nothing is
    // rounded before the call under test.
    const std::chrono::system_clock::time_point moment(std::chrono::microseconds{microseconds});
    test::runTask(rig.network->reportConnectionIntent(moment, 7));
    // The whole target is compared, so the order of the two query parameters is fixed as well.
    QCOMPARE(rig.last().target,
             "/backend/users/server/connected?connectedAt=" + connectedAt + "&serverId=7");
    QCOMPARE(rig.last().method, QByteArray("POST"));
  }

  void ipLookupCarriesNoBearerToken() {
    Scripted rig(200,
                 R"({"YourFuckingIPAddress":"198.51.100.4","YourFuckingLocation":"Oslo, Norway",
        "YourFuckingISP":"Fjord Net","YourFuckingTorExit":true})");
    const IpInfoModel info = test::runTask(rig.network->getPublicIP());
    QCOMPARE(info.ipAddress, QString("198.51.100.4"));
    QCOMPARE(info.location, QString("Oslo, Norway"));
    QCOMPARE(info.isp, QString("Fjord Net"));
    QVERIFY(info.torExit);
    QCOMPARE(rig.last().target, QByteArray("/json"));
    // The rig is signed in, so the header is missing because this call leaves it out and not for
    // want of a token.
    QVERIFY(!rig.last().headers.contains("authorization"));
    QCOMPARE(rig.last().headers.value("accept"), QByteArray("application/json"));
  }

  // A missing key and a null both fall back to the model's default, while a value of the wrong
  // type throws TypeError.
  void ipAnswerDefaultsAndTypes_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("typeError");
    QTest::newRow("no keys") << QByteArray("{}") << false;
    QTest::newRow("nulls") << QByteArray(R"({"YourFuckingISP":null,"YourFuckingTorExit":null})")
                           << false;
    // Text is not converted to a bool, not even a word that reads like one.
    QTest::newRow("tor exit as text") << QByteArray(R"({"YourFuckingTorExit":"yes"})") << true;
    QTest::newRow("address as number") << QByteArray(R"({"YourFuckingIPAddress":1})") << true;
  }
  void ipAnswerDefaultsAndTypes() {
    QFETCH(QByteArray, body);
    QFETCH(bool, typeError);
    Scripted rig(200, body);
    if (typeError) {
      QVERIFY_THROWS_EXCEPTION(TypeError, test::runTask(rig.network->getPublicIP()));
    } else {
      // Comparing with a default-constructed model checks its fields together, including those the
      // body never names.
      QCOMPARE(test::runTask(rig.network->getPublicIP()), IpInfoModel{});
    }
  }
};

// The guiless main creates a QCoreApplication, which supplies the event loop that the sockets need
// without a display. The .moc include below is required because the Q_OBJECT class is declared in
// a .cpp file.
QTEST_GUILESS_MAIN(TestNetworkService)
#include "tst_network_service.moc"
