// Named analytics events with their parameters. The names, keys and value types are part of
// the analytics contract: the connect event carries the server under "id", the disconnect event
// under "server_id", and "user_requested" is the text "true" or "false".
#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <utility>

#include "core/models/server_model.h"

namespace tavrin {

class Event {
 public:
  using Parameters = QList<std::pair<QString, QVariant>>;

  virtual ~Event() = default;

  virtual QString name() const = 0;
  QVariantMap toMap() const;
  // The name, ": " and the parameters as "{key: value, ...}" in their declared order.
  QString toString() const;

 protected:
  // The parameters in declared order.
  virtual Parameters parameters() const = 0;
};

// A tunnel came up through the backend.
class ConnectToVpnEvent final : public Event {
 public:
  explicit ConnectToVpnEvent(ServerModel server) : _server(std::move(server)) {}
  QString name() const override { return QStringLiteral("connect_to_vpn"); }

 protected:
  Parameters parameters() const override;

 private:
  ServerModel _server;
};

// A tunnel went down through the backend while a server was selected.
class DisconnectFromVpnEvent final : public Event {
 public:
  DisconnectFromVpnEvent(ServerModel server, bool userRequested)
      : _server(std::move(server)), _userRequested(userRequested) {}
  QString name() const override { return QStringLiteral("disconnect_from_vpn"); }

 protected:
  Parameters parameters() const override;

 private:
  ServerModel _server;
  bool _userRequested;
};

// The user started sharing the invite link.
class ShareInviteLinkPressedEvent final : public Event {
 public:
  QString name() const override { return QStringLiteral("share_invite_link_pressed"); }

 protected:
  Parameters parameters() const override { return {}; }
};

}  // namespace tavrin
