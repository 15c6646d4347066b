// Reading typed fields out of backend JSON records. A required key that is missing, or a present
// value of another JSON type, raises TypeError naming the key; optional keys read null as absent.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

#include "core/utils/errors.h"

namespace tavrin::json {

// The TypeError the readers below raise: it also names the key at fault (never the value), for
// callers that report which field of a record was wrong.
class FieldTypeError : public TypeError {
 public:
  FieldTypeError(QString key, QString message)
      : TypeError(std::move(message)), _key(std::move(key)) {}
  const QString& key() const { return _key; }

 private:
  QString _key;
};

QString requireString(const QJsonObject& object, const QString& key);
std::optional<QString> optionalString(const QJsonObject& object, const QString& key);
// Whole numbers only: 3.5 or 1e300 is another type.
qint64 requireInteger(const QJsonObject& object, const QString& key);

QJsonObject asObject(const QJsonValue& value, const QString& what);
QJsonArray asArray(const QJsonValue& value, const QString& what);

// Parses JSON text; malformed text raises FormatError.
QJsonValue parse(const QString& text);

QJsonValue orNull(const std::optional<QString>& value);

}  // namespace tavrin::json
