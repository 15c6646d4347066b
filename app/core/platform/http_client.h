// The HTTP client every backend and outside-service call goes through: base URL joining, default
// headers, per-request extras, time limits per phase and for the whole call, a cap on the size of
// an answer, JSON decoding, and interceptors that see each request before it is sent and each
// failure before the caller does.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <QVariantMap>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/utils/errors.h"

class QNetworkAccessManager;

namespace tavrin {

// Keys of HttpRequest::extra that the session interceptor reads and writes.
namespace request_extra {
inline constexpr char kRequiresAuth[] = "requiresAuth";
inline constexpr char kLogoutOn403[] = "logoutOn403";
inline constexpr char kSessionGeneration[] = "sessionGeneration";
inline constexpr char kRetriedAfter403[] = "retriedAfter403";
}  // namespace request_extra

struct HttpRequest {
  QByteArray method = "GET";
  // Relative to the client's base URL, or an absolute URL used as it is.
  QString path;
  QUrl baseUrl;
  QList<std::pair<QString, QString>> queryParameters;
  QMap<QString, QString> headers;
  QVariantMap extra;
  std::optional<QByteArray> body;

  // The URL the request goes to: the base URL and the path joined by exactly one slash, the
  // query parameters appended.
  QUrl uri() const;

  bool flag(const char* key) const { return extra.value(QLatin1String(key)).toBool(); }
};

struct HttpResponse {
  HttpRequest request;
  int statusCode = 0;
  QByteArray rawBody;
  // The body decoded as JSON: null when empty, the text itself when it is not JSON.
  QJsonValue data;

  // The decoded body as the JSON object a call expects; anything else, an empty body included,
  // fails the call (FormatError for text that is not JSON, TypeError for another JSON value).
  QJsonObject jsonObject() const;
};

// The client's single failure type.
class RequestError : public AppError {
 public:
  enum class Kind {
    cancelled,
    connectionError,
    badResponse,  // a status outside 200-299
    connectTimeout,
    sendTimeout,
    receiveTimeout,
    responseTooLarge,  // the answer passed the client's size cap and was cut off
    unknown,
  };

  RequestError(HttpRequest request, Kind kind, QString message,
               std::optional<HttpResponse> response = std::nullopt,
               std::exception_ptr cause = nullptr)
      : AppError(std::move(message)),
        _request(std::move(request)),
        _kind(kind),
        _response(std::move(response)),
        _cause(std::move(cause)) {}

  QString typeName() const override { return QStringLiteral("RequestError"); }

  const HttpRequest& request() const { return _request; }
  Kind kind() const { return _kind; }
  const std::optional<HttpResponse>& response() const { return _response; }
  std::optional<int> statusCode() const {
    return _response ? std::optional<int>(_response->statusCode) : std::nullopt;
  }
  std::exception_ptr cause() const { return _cause; }

 private:
  HttpRequest _request;
  Kind _kind;
  std::optional<HttpResponse> _response;
  std::exception_ptr _cause;
};

QString kindName(RequestError::Kind kind);

// What a request hook decides: send the (possibly changed) request on, end the call with a
// response of its own, or end it with a request error of its own.
class RequestAction {
 public:
  static RequestAction next(HttpRequest request) { return RequestAction(std::move(request)); }
  static RequestAction resolve(HttpResponse response) { return RequestAction(std::move(response)); }
  static RequestAction reject(RequestError error) { return RequestAction(std::move(error)); }

  const HttpRequest* request() const { return std::get_if<HttpRequest>(&_value); }
  const HttpResponse* response() const { return std::get_if<HttpResponse>(&_value); }
  const RequestError* error() const { return std::get_if<RequestError>(&_value); }

 private:
  template <typename V>
  explicit RequestAction(V value) : _value(std::move(value)) {}

  std::variant<HttpRequest, HttpResponse, RequestError> _value;
};

class ErrorAction {
 public:
  static ErrorAction next(RequestError error) { return ErrorAction(std::move(error), true); }
  static ErrorAction resolve(HttpResponse response) { return ErrorAction(std::move(response)); }
  static ErrorAction reject(RequestError error) { return ErrorAction(std::move(error), false); }

  const HttpResponse* response() const { return std::get_if<HttpResponse>(&_value); }
  const RequestError* error() const { return std::get_if<RequestError>(&_value); }
  bool passesOn() const { return _passOn; }

 private:
  explicit ErrorAction(HttpResponse response) : _value(std::move(response)) {}
  ErrorAction(RequestError error, bool passOn) : _value(std::move(error)), _passOn(passOn) {}

  std::variant<HttpResponse, RequestError> _value;
  bool _passOn = false;
};

// Hooks run in the order they were added. A hook that throws fails the call with that error.
class HttpInterceptor {
 public:
  virtual ~HttpInterceptor() = default;
  virtual QCoro::Task<RequestAction> onRequest(HttpRequest request);
  virtual QCoro::Task<ErrorAction> onError(RequestError error);
};

inline constexpr qint64 kDefaultMaxResponseBytes = 4 * 1024 * 1024;

struct HttpClientOptions {
  QUrl baseUrl;
  // Zero means no limit. Each restarts whenever its phase shows progress, so on their own they let
  // a server that drips a byte now and then hold a call open for ever.
  std::chrono::milliseconds connectTimeout{0};
  std::chrono::milliseconds sendTimeout{0};
  std::chrono::milliseconds receiveTimeout{0};
  // From sending to the last byte of the answer, however steadily it arrives. Zero means no limit.
  std::chrono::milliseconds totalTimeout{std::chrono::seconds(30)};
  // The largest answer body taken; a larger one is cut off as soon as it passes the cap. Zero
  // means no cap.
  qint64 maxResponseBytes = kDefaultMaxResponseBytes;
  QMap<QString, QString> headers;

  // The configuration every backend client shares: the backend base URL, 5 s for each phase, 15 s
  // for the whole call, the default size cap and JSON in both directions.
  static HttpClientOptions backend();
};

// Per-call additions to the client's settings.
struct RequestOptions {
  QVariantMap extra;
  QList<std::pair<QString, QString>> queryParameters;
  QMap<QString, QString> headers;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const HttpClientOptions& options() const { return _options; }
  void addInterceptor(std::shared_ptr<HttpInterceptor> interceptor);

  QCoro::Task<HttpResponse> get(QString path, RequestOptions options = {});
  // Without a body the request is sent with an empty one.
  QCoro::Task<HttpResponse> post(QString path, std::optional<QJsonObject> body = std::nullopt,
                                 RequestOptions options = {});
  QCoro::Task<HttpResponse> postForm(QString path, QUrlQuery form, RequestOptions options = {});

  // Sends a request built earlier, for instance a retry, through every interceptor again.
  QCoro::Task<HttpResponse> fetch(HttpRequest request);

  // Fails every request in flight with a cancelled error.
  void cancelAll();

 private:
  HttpRequest _build(QByteArray method, QString path, RequestOptions options) const;
  QCoro::Task<HttpResponse> _send(HttpRequest request);

  HttpClientOptions _options;
  std::vector<std::shared_ptr<HttpInterceptor>> _interceptors;
  // Shared with the calls in flight, which keep it alive to their end.
  std::shared_ptr<QNetworkAccessManager> _manager;
};

}  // namespace tavrin
