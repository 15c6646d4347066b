/*
 * Two hooks around each request, tied together by a session generation number kept in the
 * request's extras. onRequest() stamps the number beside the bearer token, and onError() recovers
 * a refused request only while that same generation is current. A retry runs through the client
 * again, so it passes both hooks a second time with a mark that stops further retries.
 */
#include "core/services/network/interceptors/auth_interceptor.h"

#include "core/services/auth/auth_service.h"
#include "core/utils/windows_diagnostics.h"

namespace tavrin {
namespace {

constexpr char kAuthorization[] = "Authorization";
constexpr char kBearerPrefix[] = "Bearer ";

// Empty when the request was never given a token. An empty optional equals no number, so such a
// request is never recovered.
std::optional<qint64> storedGeneration(const HttpRequest& request) {
  const QVariant value = request.extra.value(QLatin1String(request_extra::kSessionGeneration));
  if (!value.isValid()) return std::nullopt;
  return value.toLongLong();
}

}  // namespace

AuthInterceptor::AuthInterceptor(std::shared_ptr<AuthService> auth,
                                 std::weak_ptr<HttpClient> client)
    : _auth(std::move(auth)), _client(std::move(client)) {}

QCoro::Task<RequestAction> AuthInterceptor::onRequest(HttpRequest request) {
  if (!request.flag(request_extra::kRequiresAuth))
    co_return RequestAction::next(std::move(request));
  const auto auth = _auth;
  if (!auth->session()) {
    co_return RequestAction::reject(
        RequestError(request, RequestError::Kind::cancelled, QStringLiteral("No active session")));
  }

  const bool mustRefresh = auth->session()->needsRefresh(auth->clock()) ||
                           !auth->session()->isRefreshTokenValid(auth->clock());
  if (mustRefresh) {
    // Kept so that the rejection below can carry the original failure along.
    std::exception_ptr refreshFailure;
    try {
      QCoro::Task<void> refresh = auth->refreshSession();
      co_await refresh;
    } catch (const FailedToRefreshTokenException&) {
      refreshFailure = std::current_exception();
    }
    // Any other failure of the refresh escapes: the hook itself failed.
    if (refreshFailure) {
      co_return RequestAction::reject(RequestError(request, RequestError::Kind::connectionError,
                                                   QStringLiteral("Failed to refresh token"),
                                                   std::nullopt, refreshFailure));
    }
  }

  // Read again after the refresh, which may have replaced or removed the session. Nothing is
  // awaited from here to the end, so the token and the generation belong to the same session.
  const auto& session = auth->session();
  if (!session || !session->isAccessTokenValid(auth->clock())) {
    co_return RequestAction::reject(
        RequestError(request, RequestError::Kind::cancelled,
                     QStringLiteral("Session expired or refresh failed")));
  }
  request.headers.insert(QLatin1String(kAuthorization),
                         QLatin1String(kBearerPrefix) + session->accessToken);
  request.extra.insert(QLatin1String(request_extra::kSessionGeneration), auth->sessionGeneration());
  co_return RequestAction::next(std::move(request));
}

QCoro::Task<ErrorAction> AuthInterceptor::onError(RequestError error) {
  const auto auth = _auth;
  // A reference into `error`, so it must not be used once `error` has been moved from.
  const HttpRequest& request = error.request();
  const std::optional<qint64> generation = storedGeneration(request);
  // A request sent under generation 5 is not recovered if the service now reports 6: its 403 says
  // nothing about the new session.
  const bool recover = request.flag(request_extra::kLogoutOn403) && error.statusCode() == 403 &&
                       !request.flag(request_extra::kRetriedAfter403) &&
                       generation == auth->sessionGeneration();
  if (!recover) co_return ErrorAction::next(std::move(error));

  WindowsDiagnostics::write(QStringLiteral("HTTP 403 on ") + request.uri().path() +
                            QStringLiteral("; attempting session recovery"));
  const QString header = request.headers.value(QLatin1String(kAuthorization));
  if (!header.startsWith(QLatin1String(kBearerPrefix)))
    co_return ErrorAction::next(std::move(error));
  // 7 is the length of "Bearer ", so "Bearer abc" gives "abc".
  const QString rejectedToken = header.mid(7);

  bool refreshFailed = false;
  try {
    QCoro::Task<void> refresh = auth->refreshSession(rejectedToken);
    co_await refresh;
  } catch (...) {
    // Whatever the refresh threw is dropped, and the caller gets the original 403.
    refreshFailed = true;
  }
  const auto client = _client.lock();
  // The generation is compared once more because the session may have changed during the await.
  // The client is held weakly, since it holds this interceptor and a shared pointer back would
  // keep both alive; null means it is gone.
  const bool retry = !refreshFailed && client && auth->session() &&
                     storedGeneration(request) == auth->sessionGeneration();
  if (!retry) co_return ErrorAction::next(std::move(error));

  // The copy still has the refused token in its header; passing through onRequest() again is what
  // puts the new one in its place.
  HttpRequest again = request;
  again.extra.insert(QLatin1String(request_extra::kRetriedAfter403), true);
  std::optional<HttpResponse> response;
  std::optional<RequestError> retryError;
  try {
    QCoro::Task<HttpResponse> retrying = client->fetch(std::move(again));
    response = co_await retrying;
  } catch (const RequestError& failure) {
    // A failed retry replaces the original 403 as the error passed on. Exceptions of other types
    // leave the hook.
    retryError = failure;
  }
  if (response) co_return ErrorAction::resolve(std::move(*response));
  co_return ErrorAction::next(std::move(*retryError));
}

}  // namespace tavrin
