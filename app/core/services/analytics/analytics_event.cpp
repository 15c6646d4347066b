/*
 * Renders analytics events as a map or as one line of text. Both readings draw on the parameter
 * list that each event class supplies.
 */
#include "core/services/analytics/analytics_event.h"

#include <QStringList>

namespace tavrin {

QVariantMap Event::toMap() const {
  QVariantMap map;
  // QVariantMap sorts by key, so the declared order is lost here, and a repeated key would keep
  // its last value.
  for (const auto& [key, value] : parameters()) map.insert(key, value);
  return map;
}

QString Event::toString() const {
  QStringList pairs;
  for (const auto& [key, value] : parameters()) {
    pairs.append(key + QStringLiteral(": ") + value.toString());
  }
  return name() + QStringLiteral(": {") + pairs.join(QStringLiteral(", ")) + QLatin1Char('}');
}

Event::Parameters ConnectToVpnEvent::parameters() const {
  // fromValue<qint64> fixes the stored type, whatever integer type the model's id has.
  return {{QStringLiteral("id"), QVariant::fromValue<qint64>(_server.id)},
          {QStringLiteral("server_country"), _server.country},
          {QStringLiteral("server_name"), _server.name},
          {QStringLiteral("server_address"), _server.serverAddress}};
}

Event::Parameters DisconnectFromVpnEvent::parameters() const {
  return {{QStringLiteral("server_id"), QVariant::fromValue<qint64>(_server.id)},
          {QStringLiteral("server_country"), _server.country},
          {QStringLiteral("server_name"), _server.name},
          {QStringLiteral("server_address"), _server.serverAddress},
          {QStringLiteral("user_requested"),
           _userRequested ? QStringLiteral("true") : QStringLiteral("false")}};
}

}  // namespace tavrin
