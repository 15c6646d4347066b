/*
 * Checks the JSON type of a value before converting it, because Qt's own conversions return a
 * default on a mismatch instead of failing. The field readers and the asObject and asArray checks
 * send a mismatch to wrongType, which builds the message with typeOf and throws. parse works a
 * step earlier, on raw text, and reports through FormatError instead.
 */
#include "core/models/json_fields.h"

#include <cmath>

#include "core/utils/errors.h"

namespace tavrin::json {
namespace {

QString typeOf(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Null:
      return QStringLiteral("null");
    case QJsonValue::Bool:
      return QStringLiteral("bool");
    case QJsonValue::Double:
      return QStringLiteral("number");
    case QJsonValue::String:
      return QStringLiteral("string");
    case QJsonValue::Array:
      return QStringLiteral("array");
    case QJsonValue::Object:
      return QStringLiteral("object");
    case QJsonValue::Undefined:
      break;
  }
  return QStringLiteral("nothing");
}

// Being noreturn, it lets the callers go straight on to the conversion after their check. A string
// under "id" gives: "id" should be an integer but is string.
[[noreturn]] void wrongType(const QString& key, const QString& expected, const QJsonValue& value) {
  // Only the key and the JSON types: the value may be a credential.
  throw FieldTypeError(
      key, QStringLiteral("\"%1\" should be %2 but is %3").arg(key, expected, typeOf(value)));
}

}  // namespace

QString requireString(const QJsonObject& object, const QString& key) {
  // A missing key yields Undefined, which fails the string test and is described as "nothing".
  const QJsonValue value = object.value(key);
  if (!value.isString()) wrongType(key, QStringLiteral("a string"), value);
  return value.toString();
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  if (!value.isString()) wrongType(key, QStringLiteral("a string or null"), value);
  return value.toString();
}

qint64 requireInteger(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (!value.isDouble()) wrongType(key, QStringLiteral("an integer"), value);
  const double number = value.toDouble();
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  // 3.5 fails because trunc gives 3; 1e300 has no fraction but fails the limit. The range test
  // must also precede the cast below, since converting an out-of-range double to qint64 is
  // undefined behaviour.
  if (std::trunc(number) != number || number >= kLimit || number < -kLimit) {
    wrongType(key, QStringLiteral("an integer"), value);
  }
  // toInteger keeps digits a double loses: 9007199254740993 is 9007199254740992 in number. The
  // cast value is only the fallback.
  return value.toInteger(static_cast<qint64>(number));
}

QJsonObject asObject(const QJsonValue& value, const QString& what) {
  if (!value.isObject()) wrongType(what, QStringLiteral("an object"), value);
  return value.toObject();
}

QJsonArray asArray(const QJsonValue& value, const QString& what) {
  if (!value.isArray()) wrongType(what, QStringLiteral("an array"), value);
  return value.toArray();
}

QJsonValue parse(const QString& text) {
  QJsonParseError error{};
  // Wrapping lets a bare scalar parse too, as any JSON text may be one.
  const QJsonDocument document =
      QJsonDocument::fromJson(QStringLiteral("[%1]").arg(text).toUtf8(), &error);
  // The size test rejects what the added brackets make legal: empty text becomes an array of no
  // elements, and "1,2" an array of two.
  if (error.error != QJsonParseError::NoError || !document.isArray() ||
      document.array().size() != 1) {
    throw FormatError(QStringLiteral("Malformed JSON: ") + error.errorString());
  }
  return document.array().first();
}

QJsonValue orNull(const std::optional<QString>& value) {
  return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

}  // namespace tavrin::json
