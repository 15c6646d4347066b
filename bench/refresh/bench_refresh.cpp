// Fifty authorised requests started together while the access token is about to expire, against
// a running devserver (--base-url, default http://127.0.0.1:8765): they must share exactly one
// session refresh. Prints one line of JSON per round: the refreshes the devserver counted, the
// requests that succeeded, and the milliseconds until all had finished.
#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/platform/http_client.h"
#include "core/services/auth/auth_service.h"
#include "core/services/auth/session_storage.h"
#include "core/services/network/network_service.h"
#include "fake_secure_store.h"
#include "task_runner.h"

using namespace tavrin;

namespace {

// Sends a GET when `body` is empty, else a POST with it as JSON. The URL and body are taken by
// value because the coroutine outlives the call's temporaries; `manager` must stay alive until it
// completes. A reply that is not a JSON object gives an empty object, whose missing numbers read
// as 0.
QCoro::Task<QJsonObject> admin(QNetworkAccessManager* manager, QString url, QJsonObject body) {
  QNetworkRequest request{QUrl(url)};
  // The devserver's admin side wants the run's token, which bench.py hands down.
  request.setRawHeader("X-Devserver-Token", qgetenv("TAVRIN_DEVSERVER_ADMIN_TOKEN"));
  std::unique_ptr<QNetworkReply> reply;
  if (body.isEmpty()) {
    reply.reset(manager->get(request));
  } else {
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    reply.reset(manager->post(request, QJsonDocument(body).toJson()));
  }
  co_await qCoro(reply.get()).waitForFinished();
  co_return QJsonDocument::fromJson(reply->readAll()).object();
}

// Counts the requests that brought a non-empty server list. Holding the shared pointer by value
// keeps the service alive while this is suspended.
QCoro::Task<int> fetchAll(std::shared_ptr<NetworkService> network, int count) {
  std::vector<QCoro::Task<QList<ServerModel>>> requests;
  requests.reserve(count);
  // A QCoro task starts running when it is called, so this loop puts the requests in flight
  // together. Awaiting inside it would run them one by one, and there would be no shared refresh
  // to measure.
  for (int i = 0; i < count; ++i) requests.push_back(network->fetchServers());
  int succeeded = 0;
  for (auto& request : requests) {
    try {
      const auto servers = co_await std::move(request);
      // A request that throws counts as not succeeded, and the loop goes on to await the others.
      if (!servers.isEmpty()) ++succeeded;
    } catch (...) {
    }
  }
  co_return succeeded;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  auto option = [&args](const QString& name, const QString& fallback) {
    const int at = args.indexOf(name);
    // An option given last, without a value, falls back to the default too.
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
  };
  const QString base =
      option(QStringLiteral("--base-url"), QStringLiteral("http://127.0.0.1:8765"));
  const int rounds = option(QStringLiteral("--rounds"), QStringLiteral("5")).toInt();
  const int count = option(QStringLiteral("--requests"), QStringLiteral("50")).toInt();
  QNetworkAccessManager manager;

  for (int round = 0; round < rounds; ++round) {
    // Store, client and services are new in each round, so no session carries over from the one
    // before.
    test::FakeSecureStore store;
    HttpClientOptions options = HttpClientOptions::backend();
    options.baseUrl = QUrl(base + QStringLiteral("/backend"));
    auto client = std::make_shared<HttpClient>(options);
    auto auth = std::make_shared<AuthService>(nullptr, client,
                                              std::make_shared<SessionStorage>(store.client()));
    auto network =
        std::make_shared<NetworkService>(auth, client, QUrl(base + QStringLiteral("/json")));
    // One minute left: inside the refresh margin, so the first request refreshes.
    const QJsonObject issued =
        test::runTask(admin(&manager, base + QStringLiteral("/admin/session"),
                            QJsonObject{{"accessLifetimeMs", 60'000}}));
    test::runTask(auth->_setSession(SessionModel::fromJson(issued)));
    // The devserver's counter runs on across rounds, so the round's figure is a difference: 3
    // before and 4 after make 1. It is read after the session is set, just before the requests
    // start.
    const int refreshesBefore =
        test::runTask(admin(&manager, base + QStringLiteral("/admin/state"), {}))
            .value("refreshCalls")
            .toInt();

    const auto start = std::chrono::steady_clock::now();
    const int succeeded = test::runTask(fetchAll(network, count), 60000);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    // Asked for after the time is taken, so this call does not count towards `ms`.
    const int refreshes = test::runTask(admin(&manager, base + QStringLiteral("/admin/state"), {}))
                              .value("refreshCalls")
                              .toInt() -
                          refreshesBefore;
    // A good round has `refreshes` at 1 and `succeeded` equal to `requests`. Nothing here checks
    // that, and the exit code is 0 either way, so whoever reads the lines has to.
    const QJsonObject line{{"name", "refresh"},
                           {"requests", count},
                           {"succeeded", succeeded},
                           {"refreshes", refreshes},
                           {"ms", ms}};
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    // Standard output into a pipe is buffered in blocks; flushing hands over each round's line as
    // soon as it is done.
    std::fflush(stdout);
  }
  return 0;
}
