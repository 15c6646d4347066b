// The app's presence on the Linux desktop outside its window: a tray icon with a menu (see
// status_notifier.h), notifications through org.freedesktop.Notifications, and a window that a
// close hides to the tray instead of ending the app, when there is a tray to come back from.
//
// The app drives it over two channels, standard codec; every platform's host answers the same.
//
// Channel "tavrin_vpn/tray", app -> host:
//   update {state, tooltip, open, toggle, quit}  (all strings)  -> bool
//       What the tray shows. `state` is "disconnected", "connecting", "connected" or
//       "reconnecting" and picks the icon; the others are the translated tooltip and menu labels;
//       an empty `toggle` leaves that entry out. Answers true when a tray icon is shown. The
//       first update puts the icon in place.
//   notify {title, body, action}  (strings; `action` may be empty)  -> bool
//       One desktop notification. A non-empty `action` is offered as a button where the desktop
//       supports buttons; pressing it sends the command "reconnect". Answers whether it was sent.
// Channel "tavrin_vpn/tray_events", host -> app (one channel a direction, so that each side
// answers only the calls meant for it):
//   available <bool>      a tray host appeared (the app sends its state again) or went away.
//   command <string>      "toggle" (the menu's Connect/Disconnect entry), "reconnect" (a
//                         notification's button), "hidden" (a close hid the window to the tray).
// The menu's "open" (and a click on the icon) and "quit" the host runs itself: it shows and
// raises the window, or ends the app.
//
// Without a tray (no org.kde.StatusNotifierWatcher on the session bus, or no update yet) a close
// ends the app as before.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <set>

#include "status_notifier.h"
#include "tavrin/engine/binary_messenger.h"
#include "tavrin/engine/method_channel.h"

class QDBusServiceWatcher;

namespace tavrin::host {

inline constexpr const char* kTrayChannelName = "tavrin_vpn/tray";
inline constexpr const char* kTrayEventsChannelName = "tavrin_vpn/tray_events";

// What the tray does to the window and the app.
struct TrayWindowActions {
  std::function<void()> show_and_raise;
  std::function<void()> hide;
  std::function<bool()> is_hidden;
  std::function<void()> quit;
};

class DesktopTray : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
  static constexpr const char* kNotificationsService = "org.freedesktop.Notifications";

  // Answers the channel on `messenger`, which must outlive the tray.
  DesktopTray(QDBusConnection bus, engine::BinaryMessenger* messenger, TrayWindowActions actions);
  ~DesktopTray() override;

  // A tray host (watcher) is on the bus: an icon can be shown.
  bool IsAvailable() const { return watcher_present_; }
  // The icon is registered with the watcher.
  bool IsShown() const { return watcher_present_ && registered_; }

  // The window's close: with a tray icon the window is hidden, the app told so, and the close is
  // taken (true); without one nothing happens (false) and the close goes on.
  bool HideInsteadOfClose();

  const TrayContent& content() const { return content_; }

 private slots:
  void OnActionInvoked(uint id, const QString& action);
  void OnNotificationClosed(uint id, uint reason);

 private:
  void OnUpdate(const TrayContent& content);
  void OnNotify(const QString& title, const QString& body, const QString& action,
                std::unique_ptr<engine::MethodResult> result);
  void OnWatcherAppeared();
  void OnWatcherVanished();
  void Register();
  void OnMenuActivated(int id);
  void SendEvent(const std::string& method, engine::EncodableValue argument);

  QDBusConnection bus_;
  engine::BinaryMessenger* messenger_;
  TrayWindowActions actions_;
  engine::MethodChannel channel_;
  QString service_name_;
  StatusNotifierItem* item_ = nullptr;
  DBusMenu* menu_ = nullptr;
  QDBusServiceWatcher* watcher_ = nullptr;
  bool exported_ = false;
  bool watcher_present_ = false;
  bool registered_ = false;
  bool has_content_ = false;
  TrayContent content_;
  // Our notifications still on screen, by id.
  std::set<uint> notifications_;
  uint last_notification_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin::host
