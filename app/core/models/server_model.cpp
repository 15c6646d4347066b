/*
 * Converts server records between JSON and ServerModel, singly or as lists. Decoding a list runs
 * each element through the QJsonValue overload, which insists on an object, and then the
 * field-by-field decoder. The two directions share their key names, so a renamed key must change
 * in both fromJson and toJson, or stored records stop decoding.
 */
#include "core/models/server_model.h"

#include <exception>

#include "core/models/json_fields.h"
#include "core/utils/url_policy.h"

namespace tavrin {

ServerModel ServerModel::fromJson(const QJsonObject& json) {
  ServerModel server;
  server.id = json::requireInteger(json, QStringLiteral("id"));
  server.name = json::requireString(json, QStringLiteral("name"));
  // A picture the app may not fetch (plain HTTP to another machine, a local file, ...) reads as
  // none; the record itself is sound.
  server.flag = allowedImageUrl(json::requireString(json, QStringLiteral("flag")));
  server.country = json::requireString(json, QStringLiteral("country"));
  server.serverAddress = json::requireString(json, QStringLiteral("server_address"));
  server.username = json::requireString(json, QStringLiteral("username"));
  server.password = json::requireString(json, QStringLiteral("password"));
  server.ipAddress = json::optionalString(json, QStringLiteral("ipAddress"));
  return server;
}

ServerModel ServerModel::fromJson(const QJsonValue& json) {
  return fromJson(json::asObject(json, QStringLiteral("server")));
}

// With two records, the first lacking "name", the result holds the second and `skippedFields`
// gains "name". An element that is not an object is reported under the key "server".
QList<ServerModel> ServerModel::listFromJson(const QJsonValue& json, QStringList* skippedFields) {
  QList<ServerModel> servers;
  QStringList skipped;
  std::exception_ptr firstFailure;
  for (const QJsonValue& item : json::asArray(json, QStringLiteral("servers"))) {
    try {
      servers.append(fromJson(item));
    } catch (const json::FieldTypeError& error) {
      // Only the first error is kept for a possible rethrow, while the key of each failed record
      // is collected. Exceptions of other types are not caught and end the whole decode.
      if (!firstFailure) firstFailure = std::current_exception();
      skipped.append(error.key());
    }
  }
  // An empty input array has no failure recorded, so it returns an empty list rather than
  // throwing.
  if (servers.isEmpty() && firstFailure) std::rethrow_exception(firstFailure);
  // Appended only after the rethrow above, so the caller's list stays unchanged when this throws.
  if (skippedFields != nullptr) skippedFields->append(skipped);
  return servers;
}

QJsonObject ServerModel::toJson() const {
  return QJsonObject{
      {QStringLiteral("id"), id},
      {QStringLiteral("name"), name},
      {QStringLiteral("flag"), flag},
      {QStringLiteral("country"), country},
      {QStringLiteral("server_address"), serverAddress},
      {QStringLiteral("username"), username},
      {QStringLiteral("password"), password},
      {QStringLiteral("ipAddress"), json::orNull(ipAddress)},
  };
}

QJsonArray ServerModel::listToJson(const QList<ServerModel>& servers) {
  QJsonArray array;
  for (const ServerModel& server : servers) array.append(server.toJson());
  return array;
}

}  // namespace tavrin
