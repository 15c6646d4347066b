// The helper's one D-Bus object. It answers exactly the calls of the helper interface with exactly
// their fields, asks polkit whether the caller may control the VPN, keeps who brought the tunnel up
// so that only that user or an administrator takes it down, and hands the work to the tunnel
// driver. Nothing a caller sends names a connection, a script, a selector or a file: the driver
// builds the one connection it knows.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "polkit_authority.h"
#include "tavrin/tunnel/tunnel_driver.h"

namespace tavrin::helper {

class HelperService : public QDBusVirtualObject {
  Q_OBJECT

 public:
  HelperService(QDBusConnection bus, std::shared_ptr<tunnel::TunnelDriver> driver,
                QObject* parent = nullptr);
  ~HelperService() override;

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  // The daemon says our tunnel went up or down. Call on the service's thread.
  void tunnelWent(bool up);

  // Hands a function to the service's thread from any thread; dropped once the service is gone.
  struct Mailbox;
  std::shared_ptr<Mailbox> mailbox() const { return _mailbox; }
  static void post(const std::shared_ptr<Mailbox>& mailbox,
                   std::function<void(HelperService&)> work);

 private:
  void connectCall(const QDBusMessage& message);
  void disconnectCall(const QDBusMessage& message);
  void stateCall(const QDBusMessage& message);
  void startDisconnect(const QDBusMessage& message);
  void refuse(const QDBusMessage& message, const QString& why, const char* what);
  void replyOutcome(const QDBusMessage& message, const tunnel::TunnelOutcome& outcome);
  void setState(tunnel::TunnelState state);
  std::optional<uint> callerUid(const QDBusMessage& message);
  // Runs `then` with the caller's uid once polkit allows the control action; refuses otherwise.
  void whenAllowed(const QDBusMessage& message, std::function<void(uint uid)> then);

  QDBusConnection _bus;
  std::shared_ptr<tunnel::TunnelDriver> _driver;
  PolkitAuthority _authority;
  std::shared_ptr<Mailbox> _mailbox;
  tunnel::TunnelState _state = tunnel::TunnelState::disconnected;
  // Who brought the tunnel up through this helper; unknown for a tunnel found up at start.
  std::optional<uint> _owner;
  int _dials = 0;    // dials under way
  int _hangups = 0;  // disconnects under way
};

}  // namespace tavrin::helper
