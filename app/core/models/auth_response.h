// The backend's answer to a successful sign-in, by e-mail code or by Google.
#pragma once

#include <QJsonObject>
#include <QJsonValue>

#include "core/models/session_model.h"
#include "core/models/user_model.h"

namespace tavrin {

struct AuthResponseModel {
  SessionModel session;
  UserModel userDto;

  // The session's four keys at the top level of the object and the user under "userDto"; a
  // missing key or a value of another JSON type raises TypeError, as does a value that is not an
  // object (a failure envelope's null "response").
  static AuthResponseModel fromJson(const QJsonObject& json);
  static AuthResponseModel fromJson(const QJsonValue& json);
};

}  // namespace tavrin
