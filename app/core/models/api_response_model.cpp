/*
 * Turns the backend's outer JSON object into an ApiResponse, checking "status" first, then
 * "errors", then copying "response" untouched. The first check that fails throws, so a caller gets
 * either a complete envelope or an exception. valueText serves only the message about a bad
 * status.
 */
#include "core/models/api_response_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include "core/utils/errors.h"

namespace tavrin {
namespace {

// The value as a reader would write it: text without quotes, whole numbers without a fraction.
QString valueText(const QJsonValue& value) {
  switch (value.type()) {
    // A missing "status" arrives as Undefined, so it is reported in the same words as an explicit
    // null.
    case QJsonValue::Undefined:
    case QJsonValue::Null:
      return QStringLiteral("null");
    case QJsonValue::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
      return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::String:
      return value.toString();
    case QJsonValue::Array:
      return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      break;
  }
  return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

}  // namespace

ApiResponse ApiResponse::fromJson(const QJsonObject& json) {
  ApiResponse envelope;
  const QJsonValue status = json.value(QLatin1String("status"));
  if (status.isDouble() && status.toDouble() == 1.0) {
    envelope.success = true;
  } else if (status.isDouble() && status.toDouble() == 0.0) {
    envelope.success = false;
  } else {
    throw FormatError(QStringLiteral("Incorrect \"status\": ") + valueText(status));
  }

  const QJsonValue errors = json.value(QLatin1String("errors"));
  if (!errors.isUndefined() && !errors.isNull()) {
    if (!errors.isArray()) throw TypeError(QStringLiteral("\"errors\" should be a list"));
    for (const QJsonValue& entry : errors.toArray()) {
      if (!entry.isString()) throw TypeError(QStringLiteral("\"errors\" should hold only strings"));
      envelope.errors.append(entry.toString());
    }
  }

  const QJsonValue response = json.value(QLatin1String("response"));
  // Undefined becomes Null here, so isNull() covers both cases for readers of the field.
  envelope.response = response.isUndefined() ? QJsonValue(QJsonValue::Null) : response;
  return envelope;
}

}  // namespace tavrin
