// The app's presence on the desktop outside its window: the tray icon's state, tooltip and menu,
// and a few notifications about the tunnel. It follows the tunnel (status, reconnecting, the last
// server) and the language, sends the tray what it should show whenever that changes, runs the
// menu's Connect/Disconnect and a notification's Reconnect, and tells, once, that closing the
// window leaves the app running.
//
// Notifications: the tunnel dropped and is being brought back; it is back; the app gave up
// bringing it back; a connect failed while the window was hidden. Never one while the window has
// the focus (the screen says it already), never without the user's permission, and at most one
// per event, however often the tunnel's state is announced.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "core/async/broadcast.h"
#include "core/platform/tray_host.h"
#include "core/services/vpn_service.h"
#include "core/utils/logger.h"

namespace tavrin {

class VpnProvider;

// What the tray needs of the tunnel; VpnProvider behind an adapter in the app.
class TrayTunnel {
 public:
  virtual ~TrayTunnel() = default;
  virtual VPNStatus status() const = 0;
  virtual bool isReconnecting() const = 0;
  // The selected server, which is the last one used; empty without one.
  virtual QString serverName() const = 0;
  // Someone is signed in and a server is selected.
  virtual bool canConnect() const = 0;
  // The provider's usual paths: a failure is reported there, never here.
  virtual QCoro::Task<void> connect() = 0;
  virtual QCoro::Task<void> disconnect() = 0;
  [[nodiscard]] virtual Subscription onChange(std::function<void()> listener) = 0;
};

// The provider's own view of the tunnel; `canConnect` adds who is signed in. The provider must
// outlive the adapter.
std::unique_ptr<TrayTunnel> trayTunnelOf(VpnProvider& provider, std::function<bool()> signedIn);

struct TrayEnvironment {
  // A translated text with its placeholders filled in ("{server}", "{app_name}").
  std::function<QString(const QString& key, const QVariantMap& arguments)> text;
  std::function<bool()> windowFocused;
  // Hidden to the tray (or iconified): nobody sees the window.
  std::function<bool()> windowHidden;
  // The user allowed notifications.
  std::function<bool()> notificationsAllowed;
  // The one notice that the app keeps running once the window is closed, kept across runs.
  std::function<bool()> stillRunningNoticeShown;
  std::function<QCoro::Task<void>()> rememberStillRunningNoticeShown;
};

class TrayPresence : public QObject, public Logger {
  Q_OBJECT

 public:
  TrayPresence(std::shared_ptr<TrayHost> host, std::unique_ptr<TrayTunnel> tunnel,
               TrayEnvironment environment);
  ~TrayPresence() override;

  // Listens to the host and the tunnel and sends the tray its first state.
  void start();
  // Sends the tray's state again when it differs from what was sent last (after a language
  // switch, say); `force` sends it anyway.
  void refresh(bool force = false);

  // The host said a tray icon is shown.
  bool isTrayShown() const { return _trayShown; }
  // What the tray shows for the tunnel as it is now.
  TrayMenu menu() const;

 signals:
  void trayShownChanged();

 private:
  enum class Event { dropped, reconnected, gaveUp, connectFailed };

  void _onTunnelChange();
  void _onCommand(const QString& command);
  void _onAvailable(bool available);
  void _announce(Event event);
  QCoro::Task<void> _send(TrayMenu menu);
  QCoro::Task<void> _sendNotice(TrayNotice notice, bool rememberStillRunning);
  QString _text(const char* key, const QVariantMap& arguments = {}) const;

  std::shared_ptr<TrayHost> _host;
  std::unique_ptr<TrayTunnel> _tunnel;
  TrayEnvironment _env;
  Subscription _tunnelSubscription;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

  std::optional<TrayMenu> _sent;
  quint64 _updates = 0;
  bool _trayShown = false;

  // The tunnel as last seen, for telling its events apart.
  VPNStatus _lastStatus = VPNStatus::disconnected;
  bool _wasReconnecting = false;
  // The round under way began with the tunnel dropping, not after a sleep.
  bool _roundAfterDrop = false;
  // A connect of anyone's (not a reconnect round's) is under way.
  bool _attempt = false;
  // The tray's Disconnect ended what is under way: its outcome is nobody's failure.
  bool _endedFromTray = false;
  bool _stillRunningPending = false;
};

}  // namespace tavrin
