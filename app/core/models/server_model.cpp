#include "core/models/server_model.h"

#include "core/models/json_fields.h"

namespace tavrin {

ServerModel ServerModel::fromJson(const QJsonObject& json) {
  ServerModel server;
  server.id = json::requireInteger(json, QStringLiteral("id"));
  server.name = json::requireString(json, QStringLiteral("name"));
  server.flag = json::requireString(json, QStringLiteral("flag"));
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

QList<ServerModel> ServerModel::listFromJson(const QJsonValue& json) {
  QList<ServerModel> servers;
  for (const QJsonValue& item : json::asArray(json, QStringLiteral("servers"))) {
    servers.append(fromJson(item));
  }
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
