/*
 * Builds the JSON bodies of the sign-in requests by copying fields as they are; nothing is
 * validated, so an empty field still appears as an empty string.
 */
#include "core/models/auth_requests.h"

namespace tavrin {

QJsonObject EmailRequest::toJson() const { return QJsonObject{{QStringLiteral("email"), email}}; }

QJsonObject CodeVerificationRequest::toJson() const {
  return QJsonObject{
      {QStringLiteral("code"), code},
      {QStringLiteral("email"), email},
      {QStringLiteral("device"), device},
  };
}

QJsonObject GoogleLoginRequest::toJson() const {
  return QJsonObject{{QStringLiteral("token"), token}, {QStringLiteral("device"), device}};
}

}  // namespace tavrin
