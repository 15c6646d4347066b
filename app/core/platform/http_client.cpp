/*
 * Sends HTTP requests over Qt's network stack and turns each outcome into an HttpResponse or a
 * RequestError. The verb methods build an HttpRequest from the client's defaults and hand it to
 * fetch(), which runs the interceptors' request hooks, then transfer(), then their error hooks if
 * the transfer failed. transfer() checks the scheme, sends, and lets a ReplyGuard abort the reply
 * on a timeout or an oversized body. The guard records its reason before aborting, because Qt
 * reports such aborts alike and transfer() has to tell them apart afterwards.
 */
#include "core/platform/http_client.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include "core/utils/url_policy.h"
#include "tavrin/build_config.h"

namespace tavrin {
namespace {

// Set on a reply by cancelAll() and read in transfer(), to tell a cancelled call from one that ran
// into Qt's own time limit.
constexpr char kCancelledProperty[] = "tavrinCancelled";

// Any JSON value, scalars included: QJsonDocument only reads arrays and objects, so the text is
// read as the single element of an array.
std::optional<QJsonValue> decodeJson(const QByteArray& raw) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson('[' + raw + ']', &error);
  if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
  const QJsonArray array = document.array();
  // Text such as "1,2" parses once wrapped but gives two elements, so it is not a single JSON
  // value; blank text gives none.
  if (array.size() != 1) return std::nullopt;
  return array.first();
}

// Never fails: a blank body becomes null, and text that is not JSON is kept as a string, so an
// HTML error page can still be reported.
QJsonValue decodeBody(const QByteArray& raw) {
  if (raw.trimmed().isEmpty()) return QJsonValue(QJsonValue::Null);
  if (auto value = decodeJson(raw)) return *value;
  return QJsonValue(QString::fromUtf8(raw));
}

// Only TLS leaves the machine; plain HTTP is for a development server on this machine.
void checkTransportAllowed(const HttpRequest& request, const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return;
  if (scheme == QLatin1String("http") && isLoopbackHost(url.host())) return;
  if (scheme == QLatin1String("http")) {
    throw RequestError(request, RequestError::Kind::unknown,
                       QStringLiteral("Refusing plain HTTP to %1: only loopback hosts may be "
                                      "reached without TLS")
                           .arg(url.host()));
  }
  throw RequestError(request, RequestError::Kind::unknown,
                     QStringLiteral("Unsupported URL scheme \"%1\"").arg(url.scheme()));
}

// Watches one reply through its phases and aborts it when a phase stays silent beyond its limit,
// when the whole call outlives its deadline, or as soon as the answer grows past the size cap.
class ReplyGuard : public QObject {
 public:
  enum class Phase { connecting, sending, receiving };

  // The connections use the guard as their context object, so they end with it. The reply is only
  // observed here; transfer() owns it.
  ReplyGuard(QNetworkReply* reply, const HttpClientOptions& options)
      : _reply(reply), _options(options) {
    // A coarse timer may fire up to 5 % early: a server answering just inside the limit would be
    // cut off.
    _phaseTimer.setSingleShot(true);
    _phaseTimer.setTimerType(Qt::PreciseTimer);
    connect(&_phaseTimer, &QTimer::timeout, this, [this] { _cut(Cut::phaseTimeout); });
    _deadline.setSingleShot(true);
    _deadline.setTimerType(Qt::PreciseTimer);
    connect(&_deadline, &QTimer::timeout, this, [this] { _cut(Cut::deadline); });

    // Emitted for TLS only. A plain HTTP call leaves the connecting phase through uploadProgress
    // or requestSent below.
    connect(reply, &QNetworkReply::encrypted, this, [this] { enter(Phase::sending); });
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
      // Bytes sent end the connecting phase; in a later phase they only restart the current limit
      // and never move the phase backwards.
      if (sent > 0) enter(_phase == Phase::connecting ? Phase::sending : _phase);
    });
    connect(reply, &QNetworkReply::requestSent, this, [this] { enter(Phase::receiving); });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
      enter(Phase::receiving);
      // A declared length past the cap is refused before any of the body arrives.
      const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
      if (length.isValid() && exceedsCap(length.toLongLong())) _cut(Cut::tooLarge);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this] {
      enter(Phase::receiving);
      // Nothing is read before the call ends, so what waits in the reply is the body so far.
      if (exceedsCap(_reply->bytesAvailable())) _cut(Cut::tooLarge);
    });
    // Without this a timer could fire between the end of the reply and the resumption of
    // transfer(), and a complete answer would be reported as a timeout.
    connect(reply, &QNetworkReply::finished, this, [this] {
      _phaseTimer.stop();
      _deadline.stop();
    });
    // The request is already under way when the guard is built, so the connecting limit starts
    // now.
    arm();
    if (_options.totalTimeout.count() > 0) _deadline.start(_options.totalTimeout);
  }

  // Why the guard aborted the reply.
  enum class Cut { none, phaseTimeout, deadline, tooLarge };

  Phase phase() const { return _phase; }
  Cut cut() const { return _cutFor; }

 private:
  bool exceedsCap(qint64 bytes) const {
    // A body of exactly the cap passes, one byte more does not. A cap of zero or less turns the
    // check off.
    return _options.maxResponseBytes > 0 && bytes > _options.maxResponseBytes;
  }

  void _cut(Cut why) {
    // The first reason wins. It is stored before abort(), which can emit finished() before it
    // returns, so that the code woken by that signal already sees why.
    if (_cutFor != Cut::none) return;
    _cutFor = why;
    _phaseTimer.stop();
    _deadline.stop();
    if (_reply) _reply->abort();
  }

  // Any sign of progress restarts the limit of the phase it belongs to.
  void enter(Phase phase) {
    // Signals raised by the abort must not change the phase: transfer() reads it afterwards to
    // name the one that was cut.
    if (_cutFor != Cut::none) return;
    _phase = phase;
    arm();
  }

  void arm() {
    const auto limit = _phase == Phase::connecting ? _options.connectTimeout
                       : _phase == Phase::sending  ? _options.sendTimeout
                                                   : _options.receiveTimeout;
    if (limit.count() > 0) {
      _phaseTimer.start(limit);
    } else {
      // A limit of zero means none. The timer must still be stopped, or the previous phase's limit
      // would go on running in this one.
      _phaseTimer.stop();
    }
  }

  QPointer<QNetworkReply> _reply;
  HttpClientOptions _options;
  QTimer _phaseTimer;
  QTimer _deadline;
  Phase _phase = Phase::connecting;
  Cut _cutFor = Cut::none;
};

RequestError::Kind timeoutKind(ReplyGuard::Phase phase) {
  switch (phase) {
    case ReplyGuard::Phase::connecting:
      return RequestError::Kind::connectTimeout;
    case ReplyGuard::Phase::sending:
      return RequestError::Kind::sendTimeout;
    case ReplyGuard::Phase::receiving:
      break;
  }
  return RequestError::Kind::receiveTimeout;
}

QString timeoutMessage(ReplyGuard::Phase phase, const HttpClientOptions& options) {
  switch (phase) {
    case ReplyGuard::Phase::connecting:
      return QStringLiteral("Connecting took longer than %1 ms")
          .arg(options.connectTimeout.count());
    case ReplyGuard::Phase::sending:
      return QStringLiteral("Sending the request took longer than %1 ms")
          .arg(options.sendTimeout.count());
    case ReplyGuard::Phase::receiving:
      break;
  }
  return QStringLiteral("No data was received for %1 ms").arg(options.receiveTimeout.count());
}

// Relies on the numeric layout of Qt's enum, where network-layer and proxy errors form two ranges.
// Timeouts and cancellations lie inside the first and are left out because transfer() reports them
// as kinds of their own.
bool isConnectionFailure(QNetworkReply::NetworkError error) {
  return (error >= QNetworkReply::ConnectionRefusedError &&
          error <= QNetworkReply::UnknownNetworkError && error != QNetworkReply::TimeoutError &&
          error != QNetworkReply::OperationCanceledError) ||
         (error >= QNetworkReply::ProxyConnectionRefusedError &&
          error <= QNetworkReply::UnknownProxyError);
}

// Performs one exchange, without interceptors. The parameters are taken by value, so the coroutine
// holds the manager, the options and the request for as long as it is suspended.
QCoro::Task<HttpResponse> transfer(std::shared_ptr<QNetworkAccessManager> manager,
                                   HttpClientOptions options, HttpRequest request) {
  const QUrl url = request.uri();
  checkTransportAllowed(request, url);

  QNetworkRequest networkRequest(url);
  for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
    networkRequest.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
  }
  // A redirect is an answer like any other non-2xx one: following it could carry the bearer
  // token to whatever host the answer names.
  networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                              QNetworkRequest::ManualRedirectPolicy);
  // Qt's own inactivity limit only backs up the guard: it runs on a coarse timer, so it sits a
  // second above the phase limits and never decides a request the guard would let through.
  const auto phaseLimit = std::max(options.sendTimeout, options.receiveTimeout);
  if (phaseLimit.count() > 0) {
    // With send and receive limits of 5 s this gives 6000 ms.
    networkRequest.setTransferTimeout(
        static_cast<int>((phaseLimit + std::chrono::seconds(1)).count()));
  }

  QNetworkReply* raw = nullptr;
  // A GET that carries a body takes the custom path, because this call sends none.
  if (request.method == "GET" && !request.body) {
    raw = manager->get(networkRequest);
  } else {
    raw = manager->sendCustomRequest(networkRequest, request.method, request.body.value_or(""));
  }
  // The coroutine may be resumed from within one of the reply's own signals, so the reply is
  // deleted later from the event loop, not on the spot. The guard is declared after it and is
  // therefore destroyed first.
  const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
      raw, [](QNetworkReply* r) { r->deleteLater(); });
  ReplyGuard guard(reply.get(), options);

  // Awaited through named objects: GCC 12 mishandles temporaries that live across a co_await.
  auto awaitable = qCoro(reply.get());
  // A reply that has already finished will not emit finished() again, so waiting for it could
  // hang.
  if (!reply->isFinished()) {
    QCoro::Task<bool> finished = awaitable.waitForFinished();
    co_await finished;
  }

  const QNetworkReply::NetworkError error = reply->error();
  // A call cut off by the client carries no response: the status it had when it was cut belongs
  // to an answer nobody received whole.
  switch (guard.cut()) {
    case ReplyGuard::Cut::tooLarge:
      throw RequestError(
          request, RequestError::Kind::responseTooLarge,
          QStringLiteral("The answer is larger than %1 bytes").arg(options.maxResponseBytes));
    // The kind names the phase the deadline struck in, while the text gives the total: 15 s
    // running out while the body arrives is a receiveTimeout.
    case ReplyGuard::Cut::deadline:
      throw RequestError(
          request, timeoutKind(guard.phase()),
          QStringLiteral("The call took longer than %1 ms").arg(options.totalTimeout.count()));
    case ReplyGuard::Cut::phaseTimeout:
      throw RequestError(request, timeoutKind(guard.phase()),
                         timeoutMessage(guard.phase(), options));
    case ReplyGuard::Cut::none:
      break;
  }
  // The guard did not cut the reply, so the abort came from cancelAll() or from Qt's transfer
  // limit; the property decides which.
  if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
    if (reply->property(kCancelledProperty).toBool()) {
      throw RequestError(request, RequestError::Kind::cancelled,
                         QStringLiteral("The request was cancelled"));
    }
    // Qt's own transfer limit ran out.
    throw RequestError(request, timeoutKind(guard.phase()), timeoutMessage(guard.phase(), options));
  }

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  std::optional<HttpResponse> response;
  // No status means that no HTTP answer arrived; `response` then stays empty and the error code
  // alone decides the outcome.
  if (status.isValid()) {
    const QByteArray body = reply->readAll();
    response = HttpResponse{request, status.toInt(), body, decodeBody(body)};
  }
  const bool success = response && response->statusCode >= 200 && response->statusCode <= 299;
  // A 2xx status is not enough: if the connection drops halfway through the body, the status is
  // 200 but an error is set. Such a call goes on to the throws below, with the partial response
  // attached.
  if (success && error == QNetworkReply::NoError) co_return std::move(*response);
  // Checked before the connection errors, so a status outside 2xx, redirects included, is reported
  // as badResponse whatever error code Qt gave it.
  if (response && !success) {
    throw RequestError(
        request, RequestError::Kind::badResponse,
        QStringLiteral("The server answered with HTTP status %1").arg(response->statusCode),
        response);
  }
  if (isConnectionFailure(error)) {
    throw RequestError(request, RequestError::Kind::connectionError, reply->errorString(),
                       response);
  }
  throw RequestError(request, RequestError::Kind::unknown, reply->errorString(), response);
}

}  // namespace

QUrl HttpRequest::uri() const {
  QUrl url(path);
  // A path with its own scheme is a complete URL and ignores baseUrl.
  if (url.scheme().isEmpty()) {
    QString base = baseUrl.toString();
    QString relative = path;
    // Base and path are joined as text with a single slash: "/api/" and "/users", "/api" and
    // "users", and "/api" and "/users" all give "/api/users". QUrl::resolved() would instead let
    // "/users" replace the base's path.
    if (base.endsWith(QLatin1Char('/')) && relative.startsWith(QLatin1Char('/'))) {
      relative.remove(0, 1);
    } else if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')) && !relative.isEmpty() &&
               !relative.startsWith(QLatin1Char('/'))) {
      base += QLatin1Char('/');
    }
    url = QUrl(base + relative);
  }
  if (!queryParameters.isEmpty()) {
    // Starting from the URL's own query keeps parameters already written in `path`; the new ones
    // are added after them.
    QUrlQuery query(url);
    for (const auto& [key, value] : queryParameters) query.addQueryItem(key, value);
    url.setQuery(query);
  }
  return url;
}

QJsonObject HttpResponse::jsonObject() const {
  if (data.isObject()) return data.toObject();
  if (rawBody.trimmed().isEmpty()) {
    throw TypeError(QStringLiteral("Expected a JSON object but the response body is empty"));
  }
  // `data` is a string both for the JSON text "hi" in quotes and for plain hi without them, so the
  // raw body is decoded again: the first is a TypeError, the second a FormatError.
  if (!decodeJson(rawBody)) throw FormatError(QStringLiteral("The response body is not JSON"));
  throw TypeError(QStringLiteral("Expected a JSON object in the response body"));
}

QString kindName(RequestError::Kind kind) {
  switch (kind) {
    case RequestError::Kind::cancelled:
      return QStringLiteral("cancelled");
    case RequestError::Kind::connectionError:
      return QStringLiteral("connectionError");
    case RequestError::Kind::badResponse:
      return QStringLiteral("badResponse");
    case RequestError::Kind::connectTimeout:
      return QStringLiteral("connectTimeout");
    case RequestError::Kind::sendTimeout:
      return QStringLiteral("sendTimeout");
    case RequestError::Kind::receiveTimeout:
      return QStringLiteral("receiveTimeout");
    case RequestError::Kind::responseTooLarge:
      return QStringLiteral("responseTooLarge");
    case RequestError::Kind::unknown:
      break;
  }
  return QStringLiteral("unknown");
}

// The default hooks pass their argument on unchanged, so an interceptor overrides only the side it
// needs.
QCoro::Task<RequestAction> HttpInterceptor::onRequest(HttpRequest request) {
  co_return RequestAction::next(std::move(request));
}

QCoro::Task<ErrorAction> HttpInterceptor::onError(RequestError error) {
  co_return ErrorAction::next(std::move(error));
}

HttpClientOptions HttpClientOptions::backend() {
  HttpClientOptions options;
  options.baseUrl = QUrl(QString::fromUtf8(build_config::kBackendBaseUrl));
  options.connectTimeout = std::chrono::seconds(5);
  options.sendTimeout = std::chrono::seconds(5);
  options.receiveTimeout = std::chrono::seconds(5);
  // Progress restarts the phase limits, so a server sending a few bytes every 4 s never trips the
  // 5 s receive limit; this total ends the call at 15 s.
  options.totalTimeout = std::chrono::seconds(15);
  options.headers.insert(QStringLiteral("Accept"), QStringLiteral("application/json"));
  options.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
  return options;
}

HttpClient::HttpClient(HttpClientOptions options)
    : _options(std::move(options)), _manager(std::make_shared<QNetworkAccessManager>()) {}

HttpClient::~HttpClient() = default;

void HttpClient::addInterceptor(std::shared_ptr<HttpInterceptor> interceptor) {
  _interceptors.push_back(std::move(interceptor));
}

HttpRequest HttpClient::_build(QByteArray method, QString path, RequestOptions options) const {
  HttpRequest request;
  request.method = std::move(method);
  request.path = std::move(path);
  request.baseUrl = _options.baseUrl;
  request.queryParameters = std::move(options.queryParameters);
  request.headers = _options.headers;
  // Applied after the client's defaults, so a header given for one request replaces the default
  // stored under the same key.
  for (auto it = options.headers.cbegin(); it != options.headers.cend(); ++it) {
    request.headers.insert(it.key(), it.value());
  }
  request.extra = std::move(options.extra);
  return request;
}

QCoro::Task<HttpResponse> HttpClient::get(QString path, RequestOptions options) {
  return fetch(_build("GET", std::move(path), std::move(options)));
}

QCoro::Task<HttpResponse> HttpClient::post(QString path, std::optional<QJsonObject> body,
                                           RequestOptions options) {
  HttpRequest request = _build("POST", std::move(path), std::move(options));
  // Without a JSON object the body is set but empty, so a POST with no content is sent.
  request.body = body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray();
  return fetch(std::move(request));
}

QCoro::Task<HttpResponse> HttpClient::postForm(QString path, QUrlQuery form,
                                               RequestOptions options) {
  HttpRequest request = _build("POST", std::move(path), std::move(options));
  request.headers.insert(QStringLiteral("Content-Type"),
                         QStringLiteral("application/x-www-form-urlencoded"));
  // Each name and value percent-encoded on its own: QUrlQuery leaves "+" as it is, which a form
  // decoder reads as a space.
  QByteArray body;
  // Decoding fully first avoids encoding twice: the value "a+b c" goes out as "a%2Bb%20c".
  for (const auto& [name, value] : form.queryItems(QUrl::FullyDecoded)) {
    if (!body.isEmpty()) body += '&';
    body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
  }
  request.body = body;
  return fetch(std::move(request));
}

// Interceptors run in the order they were added, for requests and errors alike. A QCoro task
// starts running at once, so the copies below are made before the caller gets the task back, and
// `this` is not used after them.
QCoro::Task<HttpResponse> HttpClient::fetch(HttpRequest request) {
  // Copies: the call keeps what it needs even if the client goes away meanwhile.
  const auto interceptors = _interceptors;
  const auto manager = _manager;
  const auto options = _options;

  for (const auto& interceptor : interceptors) {
    QCoro::Task<RequestAction> hook = interceptor->onRequest(std::move(request));
    const RequestAction action = co_await hook;
    // A hook may answer the call itself, which skips the remaining interceptors and the network.
    if (const auto* response = action.response()) co_return *response;
    // Thrown outside the try block below, so an error raised by a request hook goes straight to
    // the caller without passing through the onError hooks.
    if (const auto* error = action.error()) throw *error;
    // Each hook receives the request as the one before it left it.
    request = *action.request();
  }

  std::optional<RequestError> failure;
  try {
    QCoro::Task<HttpResponse> sending = transfer(manager, options, request);
    co_return co_await sending;
  } catch (const RequestError& error) {
    // Kept for use after the handler, since C++ does not allow co_await inside a catch block.
    // Other exception types are not caught and leave fetch() directly.
    failure = error;
  }
  for (const auto& interceptor : interceptors) {
    QCoro::Task<ErrorAction> hook = interceptor->onError(*failure);
    const ErrorAction action = co_await hook;
    // A response from an error hook turns the failure into a success, for example after a retry.
    if (const auto* response = action.response()) co_return *response;
    // The next hook, or the caller, sees the error as this hook returned it, not the one first
    // raised.
    failure = *action.error();
    if (!action.passesOn()) break;
  }
  throw *failure;
}

void HttpClient::cancelAll() {
  // Replies are children of the manager that created them, so this finds the calls in flight. A
  // call still waiting in a request hook has no reply yet and is not affected.
  for (QNetworkReply* reply : _manager->findChildren<QNetworkReply*>()) {
    if (reply->isFinished()) continue;
    // Must come before abort(), which can finish the reply at once; transfer() would otherwise
    // find no mark and report a timeout.
    reply->setProperty(kCancelledProperty, true);
    reply->abort();
  }
}

}  // namespace tavrin
