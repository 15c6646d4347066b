/*
 * Decodes one object in two passes, session first and then the nested user, so a bad session field
 * is reported before a bad user.
 */
#include "core/models/auth_response.h"

#include "core/models/json_fields.h"

namespace tavrin {

AuthResponseModel AuthResponseModel::fromJson(const QJsonObject& json) {
  return AuthResponseModel{SessionModel::fromJson(json),
                           UserModel::fromJson(json.value(QStringLiteral("userDto")))};
}

AuthResponseModel AuthResponseModel::fromJson(const QJsonValue& json) {
  return fromJson(json::asObject(json, QStringLiteral("response")));
}

}  // namespace tavrin
