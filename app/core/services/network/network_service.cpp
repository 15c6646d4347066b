/*
 * Each call names a path, sets flags in the request options, awaits the shared client and then
 * parses the JSON reply or ignores the body. The flags are the only link to the AuthInterceptor
 * installed by the constructor: they decide whether a token is attached and whether a 403 is
 * recovered. The IP lookup uses the same client but sets no flags.
 */
#include "core/services/network/network_service.h"

#include "core/platform/http_client.h"
#include "core/services/auth/auth_service.h"
#include "core/services/network/interceptors/auth_interceptor.h"
#include "core/utils/api_response_util.h"
#include "core/utils/windows_diagnostics.h"
#include "tavrin/build_config.h"

namespace tavrin {
namespace {

// Every awaited call below is a named task first: GCC 12 mishandles temporaries that live across a
// co_await.
RequestOptions withAuth() {
  // AuthInterceptor::onRequest() reads this flag; without it the request leaves with no token.
  RequestOptions options;
  options.extra.insert(QLatin1String(request_extra::kRequiresAuth), true);
  return options;
}

// Recovery builds on withAuth(), because it needs the generation number that is stamped only when
// a token is attached.
RequestOptions withAuthAndRecovery() {
  RequestOptions options = withAuth();
  options.extra.insert(QLatin1String(request_extra::kLogoutOn403), true);
  return options;
}

}  // namespace

NetworkService::NetworkService(std::shared_ptr<AuthService> auth,
                               std::shared_ptr<HttpClient> client, QUrl ipServiceUrl)
    : _client(std::move(client)),
      _ipServiceUrl(ipServiceUrl.isEmpty() ? QUrl(QString::fromUtf8(build_config::kIpServiceUrl))
                                           : std::move(ipServiceUrl)) {
  // The interceptor gets the client as a weak pointer. Each service built on a client adds another
  // interceptor to it, so a client should be given to one service only. It must not be null.
  _client->addInterceptor(std::make_shared<AuthInterceptor>(std::move(auth), _client));
}

QCoro::Task<QList<ServerModel>> NetworkService::fetchServers() {
  const auto client = _client;
  const QString path = QStringLiteral("/vpn-servers");
  QCoro::Task<HttpResponse> call = client->get(path, withAuthAndRecovery());
  const HttpResponse response = co_await call;
  QStringList skipped;
  QList<ServerModel> servers =
      parseApiResponse(response.jsonObject(), [&skipped](const QJsonValue& records) {
        return ServerModel::listFromJson(records, &skipped);
      });
  if (!skipped.isEmpty()) {
    // The keys at fault are the record's own, never its values: the records carry credentials.
    const qsizetype count = skipped.size();
    // The count is taken first, so it includes repeats: the keys "host", "host", "port" are logged
    // as 3 skipped, malformed "host", "port".
    skipped.removeDuplicates();
    // Both values go in through one arg() call, so a "%1" inside a key is not mistaken for a
    // placeholder.
    const QString line = QStringLiteral("Server records skipped: %1, malformed \"%2\"")
                             .arg(QString::number(count), skipped.join(QStringLiteral("\", \"")));
    log(line);
    WindowsDiagnostics::write(line);
  }
  co_return servers;
}

QCoro::Task<UserModel> NetworkService::fetchCurrentUser() {
  // The local copy keeps the client alive while the reply is awaited, even if this service is
  // destroyed meanwhile.
  const auto client = _client;
  const QString path = QStringLiteral("/users/current");
  QCoro::Task<HttpResponse> call = client->post(path, std::nullopt, withAuthAndRecovery());
  const HttpResponse response = co_await call;
  co_return parseApiResponse(response.jsonObject(),
                             [](const QJsonValue& user) { return UserModel::fromJson(user); });
}

QCoro::Task<void> NetworkService::logout() {
  const auto client = _client;
  const QString path = QStringLiteral("/users/logout");
  // No recovery flag here, nor in the next two calls: a 403 goes straight to the caller, with no
  // refresh and no second request.
  QCoro::Task<HttpResponse> call = client->post(path, std::nullopt, withAuth());
  co_await call;
}

QCoro::Task<void> NetworkService::deleteAccount() {
  const auto client = _client;
  const QString path = QStringLiteral("/users/delete");
  QCoro::Task<HttpResponse> call = client->post(path, std::nullopt, withAuth());
  co_await call;
}

QCoro::Task<void> NetworkService::requestCountry(QString countryName) {
  const auto client = _client;
  const QString path = QStringLiteral("/users/server/country-request");
  const QJsonObject body{{QStringLiteral("countryName"), countryName}};
  QCoro::Task<HttpResponse> call = client->post(path, body, withAuth());
  co_await call;
}

QCoro::Task<void> NetworkService::reportConnectionIntent(
    std::chrono::system_clock::time_point connectedAt, qint64 serverId) {
  const auto client = _client;
  // floor() rounds towards the past even before 1970, where a plain cast would round towards zero:
  // 1234.9 ms becomes 1234, and -0.5 ms becomes -1.
  const qint64 milliseconds =
      std::chrono::floor<std::chrono::milliseconds>(connectedAt.time_since_epoch()).count();
  RequestOptions options = withAuthAndRecovery();
  // Both values travel in the query string as decimal text; the POST has no body.
  options.queryParameters = {{QStringLiteral("connectedAt"), QString::number(milliseconds)},
                             {QStringLiteral("serverId"), QString::number(serverId)}};
  const QString path = QStringLiteral("/users/server/connected");
  QCoro::Task<HttpResponse> call = client->post(path, std::nullopt, options);
  co_await call;
}

// Not a coroutine itself: the date is converted before the task is returned, so the caller's
// QDateTime need not outlive the call. The milliseconds count from the UTC epoch, whatever time
// zone the date is in.
QCoro::Task<void> NetworkService::reportConnectionIntent(const QDateTime& connectedAt,
                                                         qint64 serverId) {
  return reportConnectionIntent(std::chrono::system_clock::time_point(
                                    std::chrono::milliseconds(connectedAt.toMSecsSinceEpoch())),
                                serverId);
}

QCoro::Task<IpInfoModel> NetworkService::getPublicIP() {
  const auto client = _client;
  const QString url = _ipServiceUrl.toString();
  // A full URL instead of a path, and no options, so the user's token is not attached. The reply
  // is read directly, without parseApiResponse().
  QCoro::Task<HttpResponse> call = client->get(url);
  const HttpResponse response = co_await call;
  co_return IpInfoModel::fromJson(response.jsonObject());
}

}  // namespace tavrin
