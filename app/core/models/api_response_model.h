// The envelope every backend answer except the translations is wrapped in.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

namespace tavrin {

struct ApiResponse {
  bool success = false;
  QStringList errors;
  // Kept as it came; null when absent.
  QJsonValue response;

  // "status" must be the number 1 or 0 (FormatError otherwise, "Incorrect \"status\": " and the
  // value); "errors" may be absent or null, else every element must be a string (TypeError).
  static ApiResponse fromJson(const QJsonObject& json);
};

}  // namespace tavrin
