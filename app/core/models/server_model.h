// One VPN server as the backend publishes it: identity, display data and the address and
// credentials of its IKEv2 tunnel. Because of the credentials the record is only ever kept in the
// secure key-value store.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tavrin {

struct ServerModel {
  qint64 id = 0;
  QString name;
  // URL of the country flag image: https, or http on this machine; empty for anything else.
  QString flag;
  QString country;
  QString serverAddress;
  QString username;
  QString password;
  std::optional<QString> ipAddress;

  // A missing required key or a value of another JSON type raises TypeError.
  static ServerModel fromJson(const QJsonObject& json);
  static ServerModel fromJson(const QJsonValue& json);
  // A record that fails to decode is left out, and the key at fault appended to `skippedFields`
  // when given, so that one bad record does not hide the sound ones. Only a list whose every
  // record fails (one or more) fails, with the first record's error; so does a value that is no
  // array.
  static QList<ServerModel> listFromJson(const QJsonValue& json,
                                         QStringList* skippedFields = nullptr);

  // Same keys as the decoder reads; "ipAddress" is null when absent.
  QJsonObject toJson() const;
  static QJsonArray listToJson(const QList<ServerModel>& servers);

  bool operator==(const ServerModel&) const = default;
};

}  // namespace tavrin
