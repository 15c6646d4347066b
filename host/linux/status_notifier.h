// A tray icon on the Linux desktop without Qt Widgets: a StatusNotifierItem
// (org.kde.StatusNotifierItem) with its menu exported as com.canonical.dbusmenu, both over Qt
// D-Bus. The desktop's tray host finds the item through org.kde.StatusNotifierWatcher and draws
// the icon and menu itself; clicks come back as method calls.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace tavrin::host {

// One picture of the icon: ARGB32 pixels in network byte order.
struct SniPixmap {
  int width = 0;
  int height = 0;
  QByteArray data;
};
using SniPixmaps = QList<SniPixmap>;

struct SniToolTip {
  QString icon_name;
  SniPixmaps icon;
  QString title;
  QString text;
};

// A menu entry with its children, each child carried in a variant ((ia{sv}av)).
struct MenuLayout {
  int id = 0;
  QVariantMap properties;
  QList<MenuLayout> children;
};

struct MenuItemProperties {
  int id = 0;
  QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

struct MenuItemKeys {
  int id = 0;
  QStringList names;
};
using MenuItemKeysList = QList<MenuItemKeys>;

struct MenuEvent {
  int id = 0;
  QString event_id;
  QDBusVariant data;
  uint timestamp = 0;
};
using MenuEventList = QList<MenuEvent>;

QDBusArgument& operator<<(QDBusArgument& argument, const SniPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, SniPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const SniToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& argument, SniToolTip& tip);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayout& layout);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayout& layout);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemKeys& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemKeys& item);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEvent& event);

// Registers the types above with Qt D-Bus; safe to call more than once.
void RegisterTrayDBusTypes();

// The four pictures of the tunnel's state, drawn like the application's icon (a disc with a white
// "V"): blue when connected, grey when disconnected, and with a white badge while a dial or a
// reconnect round is under way (amber for the latter).
QImage DrawTrayIcon(const QString& state, int size);
SniPixmaps TrayIconPixmaps(const QString& state);

// What the tray shows; the host's own copy of the app's last `update`.
struct TrayContent {
  QString state = QStringLiteral("disconnected");
  QString tooltip;
  QString open;
  QString toggle;
  QString quit;
};

// The menu entries' ids.
inline constexpr int kMenuOpen = 1;
inline constexpr int kMenuToggle = 2;
inline constexpr int kMenuSeparator = 3;
inline constexpr int kMenuQuit = 4;

// com.canonical.dbusmenu at /MenuBar: Open, the toggle when it has a label, a separator, Quit.
class DBusMenu : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_PROPERTY(uint Version READ Version)
  Q_PROPERTY(QString TextDirection READ TextDirection)
  Q_PROPERTY(QString Status READ Status)
  Q_PROPERTY(QStringList IconThemePath READ IconThemePath)

 public:
  using Activated = std::function<void(int id)>;
  explicit DBusMenu(Activated activated, QObject* parent = nullptr);

  void SetContent(const TrayContent& content, bool right_to_left);
  MenuLayout Layout() const;

  uint Version() const { return 3; }
  QString TextDirection() const {
    return right_to_left_ ? QStringLiteral("rtl") : QStringLiteral("ltr");
  }
  QString Status() const { return QStringLiteral("normal"); }
  QStringList IconThemePath() const { return {}; }

 public slots:
  uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                 tavrin::host::MenuLayout& layout);
  tavrin::host::MenuItemPropertiesList GetGroupProperties(const QList<int>& ids,
                                                          const QStringList& propertyNames);
  QDBusVariant GetProperty(int id, const QString& name);
  void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
  QList<int> EventGroup(const tavrin::host::MenuEventList& events);
  bool AboutToShow(int id);
  QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

 signals:
  void LayoutUpdated(uint revision, int parent);
  void ItemsPropertiesUpdated(const tavrin::host::MenuItemPropertiesList& updatedProps,
                              const tavrin::host::MenuItemKeysList& removedProps);
  void ItemActivationRequested(int id, uint timestamp);

 private:
  QVariantMap Properties(int id) const;
  bool Exists(int id) const;

  Activated activated_;
  TrayContent content_;
  bool right_to_left_ = false;
  uint revision_ = 1;
};

// org.kde.StatusNotifierItem at /StatusNotifierItem.
class StatusNotifierItem : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ Category)
  Q_PROPERTY(QString Id READ Id)
  Q_PROPERTY(QString Title READ Title)
  Q_PROPERTY(QString Status READ Status)
  Q_PROPERTY(int WindowId READ WindowId)
  Q_PROPERTY(QString IconName READ IconName)
  Q_PROPERTY(tavrin::host::SniPixmaps IconPixmap READ IconPixmap)
  Q_PROPERTY(QString OverlayIconName READ OverlayIconName)
  Q_PROPERTY(tavrin::host::SniPixmaps OverlayIconPixmap READ OverlayIconPixmap)
  Q_PROPERTY(QString AttentionIconName READ AttentionIconName)
  Q_PROPERTY(tavrin::host::SniPixmaps AttentionIconPixmap READ AttentionIconPixmap)
  Q_PROPERTY(QString AttentionMovieName READ AttentionMovieName)
  Q_PROPERTY(tavrin::host::SniToolTip ToolTip READ ToolTip)
  Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)
  Q_PROPERTY(QDBusObjectPath Menu READ Menu)

 public:
  static constexpr const char* kPath = "/StatusNotifierItem";
  static constexpr const char* kMenuPath = "/MenuBar";

  explicit StatusNotifierItem(std::function<void()> activate, QObject* parent = nullptr);

  void SetContent(const TrayContent& content);

  QString Category() const { return QStringLiteral("ApplicationStatus"); }
  QString Id() const { return QStringLiteral("com.tavrinvpn.TavrinVpn"); }
  QString Title() const { return QStringLiteral("Tavrin VPN"); }
  QString Status() const { return QStringLiteral("Active"); }
  int WindowId() const { return 0; }
  QString IconName() const { return {}; }
  SniPixmaps IconPixmap() const { return pixmaps_; }
  QString OverlayIconName() const { return {}; }
  SniPixmaps OverlayIconPixmap() const { return {}; }
  QString AttentionIconName() const { return {}; }
  SniPixmaps AttentionIconPixmap() const { return {}; }
  QString AttentionMovieName() const { return {}; }
  SniToolTip ToolTip() const;
  bool ItemIsMenu() const { return false; }
  QDBusObjectPath Menu() const { return QDBusObjectPath(QString::fromLatin1(kMenuPath)); }

 public slots:
  void Activate(int x, int y);
  void SecondaryActivate(int x, int y);
  void ContextMenu(int x, int y);
  void Scroll(int delta, const QString& orientation);

 signals:
  void NewTitle();
  void NewIcon();
  void NewToolTip();
  void NewStatus(const QString& status);

 private:
  std::function<void()> activate_;
  TrayContent content_;
  SniPixmaps pixmaps_;
};

}  // namespace tavrin::host

Q_DECLARE_METATYPE(tavrin::host::SniPixmap)
Q_DECLARE_METATYPE(tavrin::host::SniToolTip)
Q_DECLARE_METATYPE(tavrin::host::MenuLayout)
Q_DECLARE_METATYPE(tavrin::host::MenuItemProperties)
Q_DECLARE_METATYPE(tavrin::host::MenuItemKeys)
Q_DECLARE_METATYPE(tavrin::host::MenuEvent)
