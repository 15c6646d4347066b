/*
 * Connects three parties: the app's method channel, the desktop's tray watcher and notification
 * server on D-Bus, and the window through callbacks. An update stores the content and tries to
 * register the icon; the watcher's coming and going triggers or undoes that registration. Whether
 * the icon counts as shown depends on both the watcher's presence and the registration, and that
 * decides whether a close hides the window. Desktop calls are asynchronous, so their replies
 * arrive in callbacks tied to this object's lifetime.
 */
#include "desktop_tray.h"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <cstdio>

namespace tavrin::host {

namespace {

constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kNotificationsInterface = "org.freedesktop.Notifications";
// How long a desktop service may take to answer before the call counts as failed.
constexpr int kCallTimeoutMs = 5000;

// Looks a text argument up by key. Arguments that are not a map, a missing key and a value that is
// not a string all give an empty string, so the callers need no error path.
QString Field(const engine::EncodableValue& arguments, const char* key) {
  const auto* map = arguments.TryAs<engine::EncodableMap>();
  if (map == nullptr) return {};
  for (const auto& [name, value] : *map) {
    const auto* text = name.TryAs<std::string>();
    if (text == nullptr || *text != key) continue;
    const auto* content = value.TryAs<std::string>();
    return content != nullptr ? QString::fromStdString(*content) : QString();
  }
  return {};
}

// An answer that must be given exactly once, also when the tray goes before the desktop answered.
class PendingAnswer {
 public:
  explicit PendingAnswer(std::unique_ptr<engine::MethodResult> result)
      : result_(std::move(result)) {}
  // Runs when the last callback holding the answer is gone. If the tray is destroyed while a call
  // is pending, its callbacks go with it and the result is discarded here instead of staying open.
  ~PendingAnswer() {
    if (result_ && !result_->answered()) result_->Discard();
  }
  void Answer(bool value) {
    if (result_ && !result_->answered()) result_->Success(engine::EncodableValue(value));
  }

 private:
  std::unique_ptr<engine::MethodResult> result_;
};

}  // namespace

DesktopTray::DesktopTray(QDBusConnection bus, engine::BinaryMessenger* messenger,
                         TrayWindowActions actions)
    : bus_(std::move(bus)),
      messenger_(messenger),
      actions_(std::move(actions)),
      channel_(messenger, kTrayChannelName) {
  // The D-Bus types have to be known before the item and the menu are exported or send any signal.
  RegisterTrayDBusTypes();
  item_ = new StatusNotifierItem([this] { actions_.show_and_raise(); }, this);
  menu_ = new DBusMenu([this](int id) { OnMenuActivated(id); }, this);
  // Installed before the connection check below, so that without a bus the app still gets an
  // answer: false for both methods.
  channel_.SetMethodCallHandler(
      [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        if (call.method == "update") {
          OnUpdate(TrayContent{Field(call.arguments, "state"), Field(call.arguments, "tooltip"),
                               Field(call.arguments, "open"), Field(call.arguments, "toggle"),
                               Field(call.arguments, "quit")});
          // Read after OnUpdate, which may have registered the icon just now. With a watcher
          // present and the export successful, the first update already answers true.
          result->Success(engine::EncodableValue(IsShown()));
        } else if (call.method == "notify") {
          // The result is handed over, because the answer is known only after the notification
          // server has replied.
          OnNotify(Field(call.arguments, "title"), Field(call.arguments, "body"),
                   Field(call.arguments, "action"), std::move(result));
        } else {
          result->NotImplemented();
        }
      });
  if (!bus_.isConnected()) return;
  watcher_ = new QDBusServiceWatcher(
      QString::fromLatin1(kWatcherService), bus_,
      QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
      this);
  // Both signals are connected before the presence query below, so a watcher that starts in
  // between is not missed.
  connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] { OnWatcherAppeared(); });
  connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this,
          [this] { OnWatcherVanished(); });
  QDBusConnectionInterface* daemon = bus_.interface();
  watcher_present_ =
      daemon != nullptr && daemon->isServiceRegistered(QString::fromLatin1(kWatcherService));
  // The empty service name accepts the signal from any sender, and the string-based SLOT needs the
  // slot's exact parameter types.
  bus_.connect(QString(), QString::fromLatin1(kNotificationsPath),
               QString::fromLatin1(kNotificationsInterface), QStringLiteral("ActionInvoked"), this,
               SLOT(OnActionInvoked(uint, QString)));
  bus_.connect(QString(), QString::fromLatin1(kNotificationsPath),
               QString::fromLatin1(kNotificationsInterface), QStringLiteral("NotificationClosed"),
               this, SLOT(OnNotificationClosed(uint, uint)));
}

DesktopTray::~DesktopTray() {
  *alive_ = false;
  // The handler captures this object, so it is removed before any member is destroyed.
  channel_.SetMethodCallHandler(nullptr);
  if (exported_) {
    bus_.unregisterService(service_name_);
    bus_.unregisterObject(QString::fromLatin1(StatusNotifierItem::kPath));
    bus_.unregisterObject(QString::fromLatin1(StatusNotifierItem::kMenuPath));
  }
}

// Hides only while the icon is shown, since the icon is the way back to the window. The app hears
// about it after the window is hidden.
bool DesktopTray::HideInsteadOfClose() {
  if (!IsShown()) return false;
  actions_.hide();
  SendEvent("command", engine::EncodableValue(std::string("hidden")));
  return true;
}

void DesktopTray::OnUpdate(const TrayContent& content) {
  content_ = content;
  has_content_ = true;
  // Item and menu get their content before registration, so a tray that reads them at once finds
  // the current state.
  item_->SetContent(content_);
  // The labels' own writing direction says how the menu reads.
  menu_->SetContent(content_, content_.open.isRightToLeft());
  // While the icon is not registered, each update tries again; this is also how a refused
  // registration is retried.
  if (!registered_) Register();
}

// Needs content, a watcher and a connection, and does nothing until all three are there. Both the
// first update and the watcher's arrival call it, so either may come first.
void DesktopTray::Register() {
  if (!has_content_ || !watcher_present_ || !bus_.isConnected()) return;
  // Objects and bus name are exported once and kept when the watcher goes away; a new watcher
  // needs only the registration call below.
  if (!exported_) {
    const auto what = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                      QDBusConnection::ExportAllProperties;
    if (!bus_.registerObject(QString::fromLatin1(StatusNotifierItem::kPath), item_, what) ||
        !bus_.registerObject(QString::fromLatin1(StatusNotifierItem::kMenuPath), menu_, what)) {
      std::fprintf(stderr, "DesktopTray: the tray icon's objects could not be exported\n");
      return;
    }
    // The process id keeps the name distinct between running instances: process 4321 gets
    // org.kde.StatusNotifierItem-4321-1.
    service_name_ = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(::getpid());
    bus_.registerService(service_name_);
    exported_ = true;
  }
  // Counted as shown until the watcher says otherwise, so that the first update's answer is not
  // held up by the desktop.
  registered_ = true;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
      QString::fromLatin1(kWatcherInterface), QStringLiteral("RegisterStatusNotifierItem"));
  call << service_name_;
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
    pending->deleteLater();
    if (!pending->isError()) {
      std::fprintf(stderr, "DesktopTray: tray icon registered\n");
      return;
    }
    std::fprintf(stderr, "DesktopTray: the tray refused the icon: %s\n",
                 qPrintable(pending->error().message()));
    // From here a close no longer hides the window, and the next update registers again.
    registered_ = false;
  });
}

void DesktopTray::OnWatcherAppeared() {
  watcher_present_ = true;
  // A new watcher knows nothing of a registration made with the previous one, so the flag is
  // cleared to make the icon register again.
  registered_ = false;
  Register();
  SendEvent("available", engine::EncodableValue(true));
}

void DesktopTray::OnWatcherVanished() {
  watcher_present_ = false;
  // Cleared before the window is checked, so a close from now on ends the app again.
  registered_ = false;
  SendEvent("available", engine::EncodableValue(false));
  // A window hidden to a tray that is gone could never come back.
  if (actions_.is_hidden()) actions_.show_and_raise();
}

// Only the toggle goes to the app; the window and quit entries act through the callbacks. Other
// ids are ignored.
void DesktopTray::OnMenuActivated(int id) {
  if (id == kMenuOpen) {
    actions_.show_and_raise();
  } else if (id == kMenuToggle) {
    SendEvent("command", engine::EncodableValue(std::string("toggle")));
  } else if (id == kMenuQuit) {
    actions_.quit();
  }
}

// Works in two chained calls: first ask what the server can do, then send the notification with or
// without buttons. An error in either step answers false; true is given only once the server has
// returned an id.
void DesktopTray::OnNotify(const QString& title, const QString& body, const QString& action,
                           std::unique_ptr<engine::MethodResult> result) {
  // Shared because both chained callbacks hold it, the second one outliving the first.
  auto answer = std::make_shared<PendingAnswer>(std::move(result));
  if (!bus_.isConnected()) return answer->Answer(false);
  const QString service = QString::fromLatin1(kNotificationsService);
  const QString path = QString::fromLatin1(kNotificationsPath);
  const QString interface = QString::fromLatin1(kNotificationsInterface);
  auto* capabilities = new QDBusPendingCallWatcher(
      bus_.asyncCall(QDBusMessage::createMethodCall(service, path, interface,
                                                    QStringLiteral("GetCapabilities")),
                     kCallTimeoutMs),
      this);
  connect(capabilities, &QDBusPendingCallWatcher::finished, this,
          [this, capabilities, answer, title, body, action, service, path, interface] {
            capabilities->deleteLater();
            const QDBusPendingReply<QStringList> listed = *capabilities;
            if (listed.isError()) return answer->Answer(false);
            // A flat list of pairs, key then label. With the action "Retry" it becomes default, an
            // empty label, reconnect, "Retry"; without an action only the first pair remains.
            QStringList actions;
            // Buttons only where the desktop draws them; elsewhere the text says it all.
            if (listed.value().contains(QStringLiteral("actions"))) {
              // A click on the notification itself opens the window.
              actions << QStringLiteral("default") << QString();
              if (!action.isEmpty()) actions << QStringLiteral("reconnect") << action;
            }
            QDBusMessage notify =
                QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
            const QVariantMap hints{
                {QStringLiteral("desktop-entry"), QStringLiteral("com.tavrinvpn.TavrinVpn")}};
            // Each notification replaces the previous one: "reconnected" takes the place of
            // "connection lost" instead of piling up.
            notify << QStringLiteral("Tavrin VPN") << last_notification_
                   << QStringLiteral("com.tavrinvpn.TavrinVpn") << title << body << actions << hints
                   << int(-1);
            auto* sent = new QDBusPendingCallWatcher(bus_.asyncCall(notify, kCallTimeoutMs), this);
            connect(sent, &QDBusPendingCallWatcher::finished, this, [this, sent, answer] {
              sent->deleteLater();
              const QDBusPendingReply<uint> id = *sent;
              if (id.isError()) return answer->Answer(false);
              // Sent as the id to replace next time. The first notification sends 0, meaning a new
              // one; if the server returns 7, the next sends 7 and takes its place.
              last_notification_ = id.value();
              notifications_.insert(id.value());
              answer->Answer(true);
            });
          });
}

void DesktopTray::OnActionInvoked(uint id, const QString& action) {
  // The signal goes to every client of the notification server: only ours count.
  if (notifications_.count(id) == 0) return;
  if (action == QLatin1String("reconnect")) {
    SendEvent("command", engine::EncodableValue(std::string("reconnect")));
  } else if (action == QLatin1String("default")) {
    actions_.show_and_raise();
  }
}

// A closed id is forgotten, so a later signal carrying the same number is not taken for ours. If
// it was the latest one, the next notification starts afresh with 0.
void DesktopTray::OnNotificationClosed(uint id, uint reason) {
  Q_UNUSED(reason);
  notifications_.erase(id);
  if (id == last_notification_) last_notification_ = 0;
}

void DesktopTray::SendEvent(const std::string& method, engine::EncodableValue argument) {
  if (messenger_ == nullptr) return;
  engine::MethodChannel(messenger_, kTrayEventsChannelName).InvokeMethod(method, argument);
}

}  // namespace tavrin::host
