/*
 * Decodes the record through two lenient readers, one for text and one for flags, that supply a
 * default for an absent or null key and throw on a wrong type.
 */
#include "core/models/ip_info_model.h"

#include "core/models/json_fields.h"
#include "core/utils/errors.h"

namespace tavrin {
namespace {

QString textOr(const QJsonObject& json, const char* key) {
  return json::optionalString(json, QString::fromLatin1(key)).value_or(QString());
}

bool flagOr(const QJsonObject& json, const char* key) {
  const QJsonValue value = json.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return false;
  // toBool() would quietly read 1 or "true" as false, so other types are refused first.
  if (!value.isBool()) {
    throw TypeError(QStringLiteral("\"%1\" should be a boolean").arg(QLatin1String(key)));
  }
  return value.toBool();
}

}  // namespace

IpInfoModel IpInfoModel::fromJson(const QJsonObject& json) {
  // The initializers are positional and must follow the field order of the struct; two swapped
  // texts would still compile.
  return IpInfoModel{textOr(json, "YourFuckingIPAddress"), textOr(json, "YourFuckingLocation"),
                     textOr(json, "YourFuckingHostname"),  textOr(json, "YourFuckingISP"),
                     flagOr(json, "YourFuckingTorExit"),   textOr(json, "YourFuckingCity"),
                     textOr(json, "YourFuckingCountry"),   textOr(json, "YourFuckingCountryCode")};
}

}  // namespace tavrin
