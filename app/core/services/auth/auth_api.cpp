#include "core/services/auth/auth_api.h"

#include "core/models/json_fields.h"
#include "core/platform/http_client.h"
#include "core/utils/api_response_util.h"

namespace tavrin {

AuthApi::AuthApi(std::shared_ptr<HttpClient> client) : _client(std::move(client)) {}

QCoro::Task<SessionModel> AuthApi::refreshToken(QString refreshToken) {
  const auto client = _client;
  const QString path = QStringLiteral("/auth/login/refresh");
  const QJsonObject body{{QStringLiteral("token"), refreshToken}};
  QCoro::Task<HttpResponse> call = client->post(path, body);
  const HttpResponse response = co_await call;
  co_return parseApiResponse(response.jsonObject(), [](const QJsonValue& value) {
    return SessionModel::fromJson(json::asObject(value, QStringLiteral("response")));
  });
}

}  // namespace tavrin
