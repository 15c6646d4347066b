/*
 * Provides the D-Bus side of a tray icon: the marshalling of its structures, the drawing of its
 * pictures and the two objects that answer the tray host. New content enters through each object's
 * SetContent, which stores a copy and signals what changed; the host then calls back for the
 * layout or tooltip. User actions travel the other way, through Event or Activate, into the
 * callbacks given at construction. Both constructors register the D-Bus types, since Qt cannot
 * marshal these structures before that.
 */
#include "status_notifier.h"

#include <QDBusMetaType>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

namespace tavrin::host {

// The order of the fields is the wire format, so each writer and its reader must stream them
// alike, and reordering them changes the D-Bus signature. The other operator pairs keep the same
// rule.
QDBusArgument& operator<<(QDBusArgument& argument, const SniPixmap& pixmap) {
  argument.beginStructure();
  argument << pixmap.width << pixmap.height << pixmap.data;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SniPixmap& pixmap) {
  argument.beginStructure();
  argument >> pixmap.width >> pixmap.height >> pixmap.data;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const SniToolTip& tip) {
  argument.beginStructure();
  argument << tip.icon_name << tip.icon << tip.title << tip.text;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SniToolTip& tip) {
  argument.beginStructure();
  argument >> tip.icon_name >> tip.icon >> tip.title >> tip.text;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayout& layout) {
  argument.beginStructure();
  argument << layout.id << layout.properties;
  // Each child travels in a variant of its own: the format nests entries to any depth.
  argument.beginArray(qMetaTypeId<QDBusVariant>());
  for (const MenuLayout& child : layout.children) {
    argument << QDBusVariant(QVariant::fromValue(child));
  }
  argument.endArray();
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayout& layout) {
  argument.beginStructure();
  argument >> layout.id >> layout.properties;
  // The caller's object may already hold children, and the loop below only appends.
  layout.children.clear();
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    MenuLayout entry;
    const QVariant value = child.variant();
    // A child that came over the bus is still an unread QDBusArgument and is decoded by this same
    // operator, one level deeper each time. A child built in this process holds the MenuLayout
    // itself.
    if (value.canConvert<QDBusArgument>()) {
      value.value<QDBusArgument>() >> entry;
    } else {
      entry = value.value<MenuLayout>();
    }
    layout.children.append(entry);
  }
  argument.endArray();
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemProperties& item) {
  argument.beginStructure();
  argument << item.id << item.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemProperties& item) {
  argument.beginStructure();
  argument >> item.id >> item.properties;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemKeys& item) {
  argument.beginStructure();
  argument << item.id << item.names;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemKeys& item) {
  argument.beginStructure();
  argument >> item.id >> item.names;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuEvent& event) {
  argument.beginStructure();
  argument << event.id << event.event_id << event.data << event.timestamp;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEvent& event) {
  argument.beginStructure();
  argument >> event.id >> event.event_id >> event.data >> event.timestamp;
  argument.endStructure();
  return argument;
}

void RegisterTrayDBusTypes() {
  // The initialiser of a local static runs once, even with several threads, so each constructor
  // can call this freely.
  static const bool registered = [] {
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();
    qDBusRegisterMetaType<MenuLayout>();
    qDBusRegisterMetaType<MenuItemProperties>();
    qDBusRegisterMetaType<MenuItemPropertiesList>();
    qDBusRegisterMetaType<MenuItemKeys>();
    qDBusRegisterMetaType<MenuItemKeysList>();
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<MenuEventList>();
    qDBusRegisterMetaType<QList<int>>();
    // The slots and signals name the lists by these aliases; Qt D-Bus skips any member whose
    // parameter types it cannot find by name.
    qRegisterMetaType<SniPixmaps>("tavrin::host::SniPixmaps");
    qRegisterMetaType<MenuItemPropertiesList>("tavrin::host::MenuItemPropertiesList");
    qRegisterMetaType<MenuItemKeysList>("tavrin::host::MenuItemKeysList");
    qRegisterMetaType<MenuEventList>("tavrin::host::MenuEventList");
    return true;
  }();
  Q_UNUSED(registered);
}

QImage DrawTrayIcon(const QString& state, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The application icon's drawing on a 256-unit canvas.
  painter.scale(size / 256.0, size / 256.0);
  const bool connected = state == QLatin1String("connected");
  const bool reconnecting = state == QLatin1String("reconnecting");
  const bool connecting = state == QLatin1String("connecting");
  QColor disc(0x25, 0x63, 0xeb);  // the application's blue
  if (reconnecting) disc = QColor(0xd9, 0x77, 0x06);
  // An empty or unknown state gets the grey disc, like a disconnected one. Connected and
  // connecting share the blue and differ only by the badge below.
  if (!connected && !connecting && !reconnecting) disc = QColor(0x6b, 0x72, 0x80);
  painter.setPen(Qt::NoPen);
  painter.setBrush(disc);
  // The scale above maps these units to pixels: at size 64 it is 0.25, so the radius of 122.88
  // becomes 30.72 pixels.
  painter.drawEllipse(QPointF(128, 128), 122.88, 122.88);
  QPen chevron(Qt::white, 38.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(chevron);
  painter.setBrush(Qt::NoBrush);
  const QPointF points[] = {{76.8, 81.92}, {128, 179.2}, {179.2, 81.92}};
  painter.drawPolyline(points, 3);
  if (connecting || reconnecting) {
    // A badge in the lower right corner: something is under way.
    painter.setPen(QPen(disc, 16));
    // The outline has the disc's own colour, which keeps the white badge apart from the white
    // chevron it partly covers.
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(206, 206), 44, 44);
  }
  return image;
}

SniPixmaps TrayIconPixmaps(const QString& state) {
  SniPixmaps pixmaps;
  for (int size : {16, 22, 32, 48, 64}) {
    // Painting used premultiplied alpha; the conversion gives the plain ARGB values that are sent.
    const QImage image = DrawTrayIcon(state, size).convertToFormat(QImage::Format_ARGB32);
    SniPixmap pixmap{size, size, QByteArray()};
    // Four bytes per pixel with no gap between rows: size 16 takes 1024 bytes. The loop below
    // fills exactly this many.
    pixmap.data.resize(size * size * 4);
    auto* out = reinterpret_cast<quint32*>(pixmap.data.data());
    for (int y = 0; y < size; ++y) {
      const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
      // The bytes go out as alpha, red, green, blue on any machine: 0xFF2563EB is sent as FF 25 63
      // EB.
      for (int x = 0; x < size; ++x) out[y * size + x] = qToBigEndian(line[x]);
    }
    pixmaps.append(pixmap);
  }
  return pixmaps;
}

DBusMenu::DBusMenu(Activated activated, QObject* parent)
    : QObject(parent), activated_(std::move(activated)) {
  RegisterTrayDBusTypes();
}

void DBusMenu::SetContent(const TrayContent& content, bool right_to_left) {
  content_ = content;
  right_to_left_ = right_to_left;
  // The revision rises before the signal, so the number announced is the one GetLayout returns
  // when the host asks again. The 0 names the root, meaning the whole menu may have changed.
  ++revision_;
  emit LayoutUpdated(revision_, 0);
}

bool DBusMenu::Exists(int id) const {
  // Without a label the toggle entry does not exist: it leaves the layout, and events for its id
  // count as unknown.
  if (id == kMenuToggle) return !content_.toggle.isEmpty();
  return id == 0 || id == kMenuOpen || id == kMenuSeparator || id == kMenuQuit;
}

// This does not test Exists, so the toggle has properties even while hidden; GetLayout and
// GetGroupProperties make that test themselves. An unknown id gives an empty map.
QVariantMap DBusMenu::Properties(int id) const {
  switch (id) {
    case 0:
      // This property tells the host that the root has entries to show beneath it.
      return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
    case kMenuOpen:
      return {{QStringLiteral("label"), content_.open}, {QStringLiteral("enabled"), true}};
    case kMenuToggle:
      return {{QStringLiteral("label"), content_.toggle}, {QStringLiteral("enabled"), true}};
    case kMenuSeparator:
      return {{QStringLiteral("type"), QStringLiteral("separator")}};
    case kMenuQuit:
      return {{QStringLiteral("label"), content_.quit}, {QStringLiteral("enabled"), true}};
    default:
      return {};
  }
}

// Builds the tree anew from the stored content on each call: a root with four entries, or three
// while the toggle has no label.
MenuLayout DBusMenu::Layout() const {
  MenuLayout root{0, Properties(0), {}};
  for (int id : {kMenuOpen, kMenuToggle, kMenuSeparator, kMenuQuit}) {
    if (Exists(id)) root.children.append({id, Properties(id), {}});
  }
  return root;
}

namespace {

QVariantMap Only(const QVariantMap& properties, const QStringList& names) {
  // An empty list of names is a request for every property, not for none. Names the entry lacks
  // are left out without an error.
  if (names.isEmpty()) return properties;
  QVariantMap chosen;
  for (const QString& name : names) {
    if (properties.contains(name)) chosen.insert(name, properties.value(name));
  }
  return chosen;
}

}  // namespace

uint DBusMenu::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                         MenuLayout& layout) {
  const MenuLayout root = Layout();
  if (parentId == 0) {
    layout = root;
    // The tree has a single level below the root, so only depth 0 makes a difference; -1, for no
    // limit, and any positive depth give the same result.
    if (recursionDepth == 0) layout.children.clear();
  } else {
    // The entries have no children of their own.
    layout = MenuLayout{parentId, Exists(parentId) ? Properties(parentId) : QVariantMap(), {}};
  }
  layout.properties = Only(layout.properties, propertyNames);
  // The filter must reach the children as well, since they carry their own properties in the same
  // reply.
  for (MenuLayout& child : layout.children) {
    child.properties = Only(child.properties, propertyNames);
  }
  return revision_;
}

MenuItemPropertiesList DBusMenu::GetGroupProperties(const QList<int>& ids,
                                                    const QStringList& propertyNames) {
  MenuItemPropertiesList items;
  QList<int> wanted = ids;
  // No ids means all entries. The toggle can stand in this list even when hidden, because the
  // Exists test below drops it.
  if (wanted.isEmpty()) wanted = {0, kMenuOpen, kMenuToggle, kMenuSeparator, kMenuQuit};
  for (int id : wanted) {
    if (Exists(id)) items.append({id, Only(Properties(id), propertyNames)});
  }
  return items;
}

QDBusVariant DBusMenu::GetProperty(int id, const QString& name) {
  return QDBusVariant(Properties(id).value(name));
}

void DBusMenu::Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp) {
  Q_UNUSED(data);
  Q_UNUSED(timestamp);
  // The root and the separator exist but have no action, so they are excluded by name. Events
  // other than clicks, such as hovering, are ignored.
  if (eventId == QLatin1String("clicked") && Exists(id) && id != 0 && id != kMenuSeparator) {
    activated_(id);
  }
}

// Handles the known events in order and returns the ids it did not recognise, so one stale id does
// not hold back the rest. A click on a toggle that has since been removed ends up in that list.
QList<int> DBusMenu::EventGroup(const MenuEventList& events) {
  QList<int> unknown;
  for (const MenuEvent& event : events) {
    if (!Exists(event.id)) {
      unknown.append(event.id);
      continue;
    }
    Event(event.id, event.event_id, event.data, event.timestamp);
  }
  return unknown;
}

bool DBusMenu::AboutToShow(int id) {
  Q_UNUSED(id);
  // The layout is always current: LayoutUpdated went out with every change.
  return false;
}

// The two lists differ: idErrors collects unknown ids, while the result names entries that need a
// fresh layout. It is empty for the reason given in AboutToShow.
QList<int> DBusMenu::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
  for (int id : ids) {
    if (!Exists(id)) idErrors.append(id);
  }
  return {};
}

// The icon for the initial content is drawn here, so pictures are ready before the first
// SetContent.
StatusNotifierItem::StatusNotifierItem(std::function<void()> activate, QObject* parent)
    : QObject(parent), activate_(std::move(activate)), pixmaps_(TrayIconPixmaps(content_.state)) {
  RegisterTrayDBusTypes();
}

void StatusNotifierItem::SetContent(const TrayContent& content) {
  // Both comparisons must come before the new content is stored, or no change would ever be seen.
  // The five pictures are redrawn only for a new state, not for a new tooltip alone.
  const bool icon = content.state != content_.state || pixmaps_.isEmpty();
  const bool tip = content.tooltip != content_.tooltip;
  content_ = content;
  if (icon) {
    pixmaps_ = TrayIconPixmaps(content_.state);
    emit NewIcon();
  }
  if (tip || icon) emit NewToolTip();
}

SniToolTip StatusNotifierItem::ToolTip() const {
  // The app's tooltip names the app itself, so it is the title and there is no further text.
  return SniToolTip{QString(), {}, content_.tooltip.isEmpty() ? Title() : content_.tooltip, {}};
}

// The position passed by the host is not used; the secondary action below runs the same callback.
void StatusNotifierItem::Activate(int, int) { activate_(); }

void StatusNotifierItem::SecondaryActivate(int, int) { activate_(); }

void StatusNotifierItem::ContextMenu(int, int) {
  // The tray host shows the exported menu itself.
}

void StatusNotifierItem::Scroll(int, const QString&) {}

}  // namespace tavrin::host
