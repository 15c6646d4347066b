// One VPN server as the backend publishes it: identity, display data and the address and
// credentials of its IKEv2 tunnel. Because of the credentials the record is only ever kept in the
// secure key-value store.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace tavrin {

struct ServerModel {
  qint64 id = 0;
  QString name;
  QString flag;  // URL of the country flag image
  QString country;
  QString serverAddress;
  QString username;
  QString password;
  std::optional<QString> ipAddress;

  // A missing required key or a value of another JSON type raises TypeError.
  static ServerModel fromJson(const QJsonObject& json);
  static ServerModel fromJson(const QJsonValue& json);
  // One bad record fails the whole list.
  static QList<ServerModel> listFromJson(const QJsonValue& json);

  // Same keys as the decoder reads; "ipAddress" is null when absent.
  QJsonObject toJson() const;
  static QJsonArray listToJson(const QList<ServerModel>& servers);

  bool operator==(const ServerModel&) const = default;
};

}  // namespace tavrin
