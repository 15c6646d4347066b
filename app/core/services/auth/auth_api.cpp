/*
 * Sends the sign-in and refresh requests and turns the JSON envelopes that come back into models.
 * Each method posts a body, awaits the response and parses it; the two e-mail calls first pass the
 * envelope through requireSuccess(). Nothing is stored here: sessions go back to the caller.
 */
#include "core/services/auth/auth_api.h"

#include "core/models/auth_requests.h"
#include "core/models/json_fields.h"
#include "core/models/user_exception.h"
#include "core/platform/http_client.h"
#include "core/utils/api_response_util.h"

namespace tavrin {
namespace {

// The e-mail endpoints turn a failure envelope into the backend's own error texts.
void requireSuccess(const QJsonObject& json) {
  const ApiResponse envelope = ApiResponse::fromJson(json);
  if (!envelope.success) throw UserException(envelope.errors);
}

}  // namespace

AuthApi::AuthApi(std::shared_ptr<HttpClient> client) : _client(std::move(client)) {}

QCoro::Task<SessionModel> AuthApi::refreshToken(QString refreshToken) {
  // This copy lives in the coroutine frame and keeps the client alive until the response arrives,
  // even if the AuthApi is destroyed during the wait. The other requests do the same.
  const auto client = _client;
  const QString path = QStringLiteral("/auth/login/refresh");
  const QJsonObject body{{QStringLiteral("token"), refreshToken}};
  QCoro::Task<HttpResponse> call = client->post(path, body);
  const HttpResponse response = co_await call;
  co_return parseApiResponse(response.jsonObject(), [](const QJsonValue& value) {
    // The response must be a JSON object; the name passed along identifies the field to the
    // conversion.
    return SessionModel::fromJson(json::asObject(value, QStringLiteral("response")));
  });
}

QCoro::Task<void> AuthApi::emailLogin(QString email) {
  const auto client = _client;
  QCoro::Task<HttpResponse> call =
      client->post(QStringLiteral("/auth/request-code"), EmailRequest{email}.toJson());
  const HttpResponse response = co_await call;
  // The answer carries nothing to return, so the success flag is the only thing examined.
  requireSuccess(response.jsonObject());
}

QCoro::Task<AuthResponseModel> AuthApi::emailVerifyCode(QString code, QString device,
                                                        QString email) {
  const auto client = _client;
  // The request takes the e-mail before the device, unlike this method's parameters. All three are
  // strings, so the compiler would not notice a swap.
  const QJsonObject body = CodeVerificationRequest{code, email, device}.toJson();
  QCoro::Task<HttpResponse> call = client->post(QStringLiteral("/auth/verify-code"), body);
  const HttpResponse response = co_await call;
  const QJsonObject json = response.jsonObject();
  // Must precede the parsing, so that a refused code surfaces as UserException with the backend's
  // errors and not as a parsing failure.
  requireSuccess(json);
  co_return parseApiResponse(
      json, [](const QJsonValue& value) { return AuthResponseModel::fromJson(value); });
}

QCoro::Task<AuthResponseModel> AuthApi::googleLogin(QString idToken) {
  const auto client = _client;
  QCoro::Task<HttpResponse> call =
      client->post(QStringLiteral("/auth/login/google"), GoogleLoginRequest{idToken}.toJson());
  const HttpResponse response = co_await call;
  co_return parseApiResponse(response.jsonObject(), [](const QJsonValue& value) {
    return AuthResponseModel::fromJson(value);
  });
}

}  // namespace tavrin
