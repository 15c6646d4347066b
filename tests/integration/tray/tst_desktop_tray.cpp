// DesktopTray on a private session bus run by dbus-daemon, with the desktop played by the test: a
// StatusNotifierWatcher that records the items registered with it and a notification server
// that records what it is asked to show. The app's side of the channels is the test too.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "linux/desktop_tray.h"
#include "linux/status_notifier.h"
#include "tavrin/engine/method_channel.h"
#include "tavrin/engine/qt/qt_binary_messenger.h"

using namespace tavrin;
using namespace tavrin::host;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// A session bus of the test's own.
class PrivateBus {
 public:
  // Writes a bus configuration into the temporary directory, starts dbus-daemon on it and reads
  // the address the daemon prints. Each early return leaves address empty, which is how a test can
  // tell that the bus did not start.
  PrivateBus() {
    const QString config = dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus "
                              "Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/"
                              "busconfig.dtd\">\n"
                              "<busconfig>\n"
                              "  <type>session</type>\n"
                              "  <listen>unix:path=%1</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "  <policy context=\"default\">\n"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow eavesdrop=\"true\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n")
                   .arg(dir.filePath(QStringLiteral("socket")))
                   .toUtf8());
    // Closing flushes the buffered text, so the daemon finds the whole configuration when it
    // starts.
    file.close();
    // With --nofork the daemon stays the direct child of this QProcess, so the terminate() in the
    // destructor reaches it. --print-address puts the address on standard output, where it is read
    // below.
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                  QStringLiteral("--print-address")});
    if (!daemon.waitForStarted(5000)) return;
    // Output can arrive in pieces, so this waits for a full line. It gives up once five seconds
    // pass without data or the daemon exits.
    while (!daemon.canReadLine() && daemon.waitForReadyRead(5000)) {
    }
    address = QString::fromUtf8(daemon.readLine()).trimmed();
  }
  // Stops the daemon while its configuration and socket directory still exist, because members are
  // destroyed only after this body has run.
  ~PrivateBus() {
    daemon.terminate();
    daemon.waitForFinished(5000);
  }

  // Declared before the daemon, so it is destroyed after it.
  QTemporaryDir dir;
  QProcess daemon;
  QString address;
};

// The desktop's tray host, as far as an item sees it.
class FakeWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")

 public:
  // The service strings in order of arrival. The rig uses the first one as the bus name for all
  // its calls to the item.
  QStringList items;

 public slots:
  // Exported through ExportAllSlots, so the slot's name and parameter types are the D-Bus method
  // itself. Renaming it would take the method off the bus.
  void RegisterStatusNotifierItem(const QString& service) { items << service; }
};

// Answers Notify as a notification server does, with a fresh id for each call, and keeps the
// arguments that the tests compare.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  // One Notify call. replaces is the id of the notification to take the place of, or 0 for a new
  // one.
  struct Shown {
    uint replaces;
    QString summary;
    QString body;
    // A flat list of key and label pairs: "default", "", "reconnect", "Reconnect" is two actions,
    // the first with an empty label.
    QStringList actions;
  };
  QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
  QList<Shown> shown;
  // The id handed out last. The first Notify returns 42 and leaves 42 here; after the second
  // returns 43, the first one's id is next - 1.
  uint next = 41;

 public slots:
  QStringList GetCapabilities() { return capabilities; }
  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints,
              int timeout) {
    // The unused parameters have to stay, since the slot's signature must match the arguments that
    // arrive over D-Bus.
    Q_UNUSED(app);
    Q_UNUSED(icon);
    Q_UNUSED(hints);
    Q_UNUSED(timeout);
    shown.append({replaces, summary, body, actions});
    return ++next;
  }
};

// Waits the given time, then runs further rounds of event handling, because one D-Bus message
// often queues another that a single pass would leave behind.
void settle(int ms = 0) {
  QTest::qWait(ms);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

// Holds both ends of the bus in one process: "desktop" owns the fake services and "app" belongs to
// the tray. Connection names are global to the process, so only one Rig may exist at a time.
struct Rig {
  // The connections are opened from bus.address in the initializer list, which relies on bus being
  // declared ahead of them. The event handler and the watcher are in place before the tray is
  // built, so it finds both from its first moment.
  explicit Rig(bool withWatcher = true)
      : desktop(QDBusConnection::connectToBus(bus.address, QStringLiteral("desktop"))),
        appBus(QDBusConnection::connectToBus(bus.address, QStringLiteral("app"))),
        events(&messenger, kTrayEventsChannelName) {
    // Flattens each event into one string for received: method "command" with "toggle" becomes
    // "command toggle", and "available" with true becomes "available true". An argument of another
    // type leaves just the method name.
    events.SetMethodCallHandler(
        [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
          QString entry = QString::fromStdString(call.method);
          if (const auto* text = call.arguments.TryAs<std::string>()) {
            entry += QLatin1Char(' ') + QString::fromStdString(*text);
          } else if (const auto* flag = call.arguments.TryAs<bool>()) {
            entry += *flag ? QStringLiteral(" true") : QStringLiteral(" false");
          }
          received << entry;
          result->Success();
        });
    if (withWatcher) showWatcher();
    // Stands in for the main window with a flag and two counters. The callbacks hold a pointer to
    // this Rig, so it must outlive the tray.
    TrayWindowActions actions;
    actions.show_and_raise = [this] {
      ++raised;
      hidden = false;
    };
    actions.hide = [this] { hidden = true; };
    actions.is_hidden = [this] { return hidden; };
    actions.quit = [this] { ++quits; };
    tray = std::make_unique<DesktopTray>(appBus, &messenger, std::move(actions));
  }
  // The tray goes first, while its connection, messenger and callbacks are alive. Disconnecting
  // frees both names; connectToBus would otherwise hand the next Rig the old connection to a bus
  // that is gone.
  ~Rig() {
    tray.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("app"));
  }

  void showWatcher() {
    // The object is exported before the name is claimed, so whoever sees the name appear can call
    // it at once.
    desktop.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                           QDBusConnection::ExportAllSlots);
    desktop.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
  }
  // Gives up the name only. The object stays exported and the recorded items are kept, so
  // showWatcher's effects on them remain visible.
  void hideWatcher() { desktop.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher")); }
  void showNotifications() {
    desktop.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                           QDBusConnection::ExportAllSlots);
    desktop.registerService(QStringLiteral("org.freedesktop.Notifications"));
  }

  // Sends the app's call and waits for the host's answer.
  EncodableValue call(const std::string& method, EncodableMap arguments) {
    // Stays empty until an answer comes. An error and a missing handler both store a null value,
    // which update() and notify() then read as false.
    std::optional<EncodableValue> answer;
    engine::MethodChannel(&messenger, kTrayChannelName)
        .InvokeMethod(method, EncodableValue(std::move(arguments)),
                      std::make_unique<engine::MethodResultFunctions>(
                          [&answer](const EncodableValue& value) { answer = value; },
                          [&answer](const std::string&, const std::optional<std::string>&,
                                    const EncodableValue&) { answer = EncodableValue(); },
                          [&answer] { answer = EncodableValue(); }));
    // The host answers on this same thread, so the loop has to keep events moving while it waits.
    // After eight seconds without an answer the caller gets a null value.
    QElapsedTimer timer;
    timer.start();
    while (!answer && timer.elapsed() < 8000) settle(5);
    return answer.value_or(EncodableValue());
  }
  // Sends the state and all menu labels in one call and returns true only if the host answered
  // with the bool true. An empty toggle asks for a menu without that entry.
  bool update(const char* state, const char* tooltip, const char* toggle) {
    const EncodableValue answer =
        call("update", {{EncodableValue("state"), EncodableValue(state)},
                        {EncodableValue("tooltip"), EncodableValue(tooltip)},
                        {EncodableValue("open"), EncodableValue("Open")},
                        {EncodableValue("toggle"), EncodableValue(toggle)},
                        {EncodableValue("quit"), EncodableValue("Quit")}});
    const auto* shown = answer.TryAs<bool>();
    return shown != nullptr && *shown;
  }
  // Returns true only if the host answered with the bool true. An empty action asks for a
  // notification without a button.
  bool notify(const char* title, const char* action) {
    const EncodableValue answer =
        call("notify", {{EncodableValue("title"), EncodableValue(title)},
                        {EncodableValue("body"), EncodableValue("body")},
                        {EncodableValue("action"), EncodableValue(action)}});
    const auto* sent = answer.TryAs<bool>();
    return sent != nullptr && *sent;
  }

  // A property of the registered item, read as the tray host reads it.
  QVariant itemProperty(const QString& path, const QString& interface, const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcher.items.value(0), path, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << interface << name;
    // BlockWithGui keeps the event loop running during the wait. The item answers from this
    // thread, so a plain blocking call would hold up its own reply until the timeout.
    const QDBusMessage reply = desktop.call(get, QDBus::BlockWithGui, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    // Properties.Get wraps its result in a D-Bus variant, which is taken off here so that callers
    // see the bare value. An error reply has already returned an invalid QVariant.
    return reply.arguments().value(0).value<QDBusVariant>().variant();
  }
  QVariant sni(const char* name) {
    return itemProperty(QStringLiteral("/StatusNotifierItem"),
                        QStringLiteral("org.kde.StatusNotifierItem"), QString::fromLatin1(name));
  }
  // Calls the menu by raw message, so an error reply comes back to the caller as it is. The
  // arguments are marshalled by their QVariant types, which is why the timestamps are written 0u
  // and not 0.
  QDBusMessage menuCall(const char* method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        watcher.items.value(0), QStringLiteral("/MenuBar"),
        QStringLiteral("com.canonical.dbusmenu"), QString::fromLatin1(method));
    call.setArguments(arguments);
    return desktop.call(call, QDBus::BlockWithGui, 5000);
  }
  MenuLayout layout(uint* revision = nullptr) {
    // Asks from the root entry, 0, to unlimited depth, -1. The empty list of names asks for all
    // properties.
    const QDBusMessage reply = menuCall("GetLayout", {0, -1, QStringList()});
    MenuLayout layout;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return layout;
    if (revision != nullptr) *revision = reply.arguments().at(0).toUInt();
    // The structure arrives still marshalled as a QDBusArgument and has to be streamed into its
    // own type.
    reply.arguments().at(1).value<QDBusArgument>() >> layout;
    return layout;
  }
  // Reads the top level of the menu as the user would see it, with "---" for a separator, so a
  // test can compare the whole order at once.
  QStringList labels() {
    QStringList labels;
    for (const MenuLayout& child : layout().children) {
      labels << (child.properties.value(QStringLiteral("type")).toString() ==
                         QLatin1String("separator")
                     ? QStringLiteral("---")
                     : child.properties.value(QStringLiteral("label")).toString());
    }
    return labels;
  }

  // Must stay the first member: the two connections below are built from its address, and it is
  // destroyed after them.
  PrivateBus bus;
  QDBusConnection desktop;
  QDBusConnection appBus;
  FakeWatcher watcher;
  FakeNotifications notifications;
  engine::QtBinaryMessenger messenger;
  engine::MethodChannel events;
  std::unique_ptr<DesktopTray> tray;
  // Everything the app was told, in order, as the handler in the constructor writes it. Nothing
  // clears it, so tests compare the whole history.
  QStringList received;
  // The window's state. The tray reads it through is_hidden and changes it through hide and
  // show_and_raise.
  bool hidden = false;
  int raised = 0;
  int quits = 0;
};

SniPixmaps pixmapsOf(const QVariant& value) {
  SniPixmaps pixmaps;
  value.value<QDBusArgument>() >> pixmaps;
  return pixmaps;
}

}  // namespace

// Qt Test runs the private slots as tests. The counting slots are public, so they can receive
// D-Bus signals without being run as tests themselves.
class TestDesktopTray : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // A skip in initTestCase skips the whole class, so a machine without dbus-daemon reports no
    // failures.
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
      QSKIP("dbus-daemon is not installed");
    }
    // The structures for pixmaps, tooltips and menus must be known to QtDBus before the first
    // message that carries them.
    RegisterTrayDBusTypes();
  }

  // Follows one item from before its registration through two updates, reading each property over
  // the bus and never from the tray object.
  void theItemRegistersAndFollowsUpdates() {
    Rig rig;
    QVERIFY2(!rig.bus.address.isEmpty(), "the private bus did not start");
    QVERIFY(rig.tray->IsAvailable());
    // Nothing is registered before the app said what to show.
    settle(50);
    QVERIFY(rig.watcher.items.isEmpty());
    QVERIFY(rig.update("connected", "Tavrin VPN — Connected to Frankfurt", "Disconnect"));
    QTRY_COMPARE(rig.watcher.items.size(), 1);
    QVERIFY(rig.watcher.items[0].startsWith(QStringLiteral("org.kde.StatusNotifierItem-")));
    QCOMPARE(rig.sni("Category").toString(), QStringLiteral("ApplicationStatus"));
    QCOMPARE(rig.sni("Status").toString(), QStringLiteral("Active"));
    QCOMPARE(rig.sni("Title").toString(), QStringLiteral("Tavrin VPN"));
    QCOMPARE(rig.sni("Id").toString(), QStringLiteral("com.tavrinvpn.TavrinVpn"));
    QCOMPARE(rig.sni("Menu").value<QDBusObjectPath>().path(), QStringLiteral("/MenuBar"));
    SniToolTip tip;
    rig.sni("ToolTip").value<QDBusArgument>() >> tip;
    QCOMPARE(tip.title, QStringLiteral("Tavrin VPN — Connected to Frankfurt"));
    const SniPixmaps connected = pixmapsOf(rig.sni("IconPixmap"));
    QVERIFY(!connected.isEmpty());
    for (const SniPixmap& pixmap : connected) {
      // Four bytes a pixel without row padding: a 32 by 32 picture has to hold 4096 bytes.
      QCOMPARE(pixmap.data.size(), pixmap.width * pixmap.height * 4);
    }

    // The tray host hears of each change and reads the new state.
    QVERIFY(rig.desktop.connect(QString(), QStringLiteral("/StatusNotifierItem"),
                                QStringLiteral("org.kde.StatusNotifierItem"),
                                QStringLiteral("NewIcon"), this, SLOT(countNewIcon())));
    QVERIFY(rig.desktop.connect(QString(), QStringLiteral("/StatusNotifierItem"),
                                QStringLiteral("org.kde.StatusNotifierItem"),
                                QStringLiteral("NewToolTip"), this, SLOT(countNewToolTip())));
    // One test object serves all tests and its counters outlive each of them, so they are zeroed
    // just before the update that is counted.
    _newIcons = 0;
    _newTips = 0;
    QVERIFY(rig.update("reconnecting", "Tavrin VPN — Reconnecting to Frankfurt…", "Disconnect"));
    QTRY_COMPARE(_newIcons, 1);
    QTRY_VERIFY(_newTips >= 1);
    rig.sni("ToolTip").value<QDBusArgument>() >> tip;
    QCOMPARE(tip.title, QStringLiteral("Tavrin VPN — Reconnecting to Frankfurt…"));
    // Compares the first picture of each list, taken before and after the change of state.
    QVERIFY(pixmapsOf(rig.sni("IconPixmap"))[0].data != connected[0].data);
    // Still one item: updates never register it again.
    QCOMPARE(rig.watcher.items.size(), 1);
  }

  void theFourStatesLookApart() {
    QSet<QByteArray> pictures;
    for (const char* state : {"disconnected", "connecting", "connected", "reconnecting"}) {
      const QImage image = DrawTrayIcon(QString::fromLatin1(state), 32);
      // Identical pictures would fall together in the set, so a size of four means that no two
      // states look the same.
      pictures.insert(
          QByteArray(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes())));
    }
    QCOMPARE(pictures.size(), 4);
  }

  // Plays the tray's part against the menu: reads the layout, sends events one by one and in a
  // group, then changes the menu and checks that its revision rises.
  void theMenuShowsAndRunsItsEntries() {
    Rig rig;
    QVERIFY(rig.update("connected", "tip", "Disconnect"));
    QTRY_COMPARE(rig.watcher.items.size(), 1);
    QCOMPARE(rig.labels(), (QStringList{"Open", "Disconnect", "---", "Quit"}));
    QCOMPARE(rig.layout().properties.value(QStringLiteral("children-display")).toString(),
             QStringLiteral("submenu"));

    // Disconnect goes to the app; Open and Quit the host runs itself.
    rig.menuCall("Event", {kMenuToggle, QStringLiteral("clicked"),
                           QVariant::fromValue(QDBusVariant(QString())), 0u});
    QTRY_COMPARE(rig.received, QStringList{"command toggle"});
    // Hidden beforehand, so that the check below shows Open really bringing the window back.
    rig.hidden = true;
    rig.menuCall("Event", {kMenuOpen, QStringLiteral("clicked"),
                           QVariant::fromValue(QDBusVariant(QString())), 0u});
    QTRY_COMPARE(rig.raised, 1);
    QVERIFY(!rig.hidden);
    // Hovering is no click.
    rig.menuCall("Event", {kMenuQuit, QStringLiteral("hovered"),
                           QVariant::fromValue(QDBusVariant(QString())), 0u});
    // quits is already zero and would pass at once; the wait gives a wrongly handled hover time to
    // show.
    settle(20);
    QCOMPARE(rig.quits, 0);
    rig.menuCall("Event", {kMenuQuit, QStringLiteral("clicked"),
                           QVariant::fromValue(QDBusVariant(QString())), 0u});
    QTRY_COMPARE(rig.quits, 1);
    // Still the one entry from before: neither Open nor Quit sent the app a command.
    QCOMPARE(rig.received, QStringList{"command toggle"});

    // Some trays send clicks in groups; an entry that does not exist comes back as an error.
    const MenuEventList group_events{
        {kMenuToggle, QStringLiteral("clicked"), QDBusVariant(QString()), 0u},
        {99, QStringLiteral("clicked"), QDBusVariant(QString()), 0u}};
    const QDBusMessage grouped = rig.menuCall("EventGroup", {QVariant::fromValue(group_events)});
    QCOMPARE(grouped.type(), QDBusMessage::ReplyMessage);
    QList<int> unknown;
    grouped.arguments().value(0).value<QDBusArgument>() >> unknown;
    // The reply lists just the ids that were not found. The known entry in the same group still
    // ran, which gives the second "command toggle" below.
    QCOMPARE(unknown, QList<int>{99});
    QTRY_COMPARE(rig.received, (QStringList{"command toggle", "command toggle"}));
    // Every member of the menu's interface is there for the tray to find.
    QDBusMessage introspect = QDBusMessage::createMethodCall(
        rig.watcher.items[0], QStringLiteral("/MenuBar"),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    const QString xml =
        rig.desktop.call(introspect, QDBus::BlockWithGui, 5000).arguments().value(0).toString();
    for (const char* member : {"GetLayout", "GetGroupProperties", "GetProperty", "Event",
                               "EventGroup", "AboutToShow", "AboutToShowGroup", "LayoutUpdated",
                               "ItemsPropertiesUpdated", "ItemActivationRequested"}) {
      QVERIFY2(xml.contains(QStringLiteral("name=\"%1\"").arg(QLatin1String(member))), member);
    }

    // AboutToShow never asks for a new layout: LayoutUpdated goes out with each change.
    const QDBusMessage about = rig.menuCall("AboutToShow", {0});
    QCOMPARE(about.arguments().value(0).toBool(), false);
    _layoutUpdates = 0;
    QVERIFY(rig.desktop.connect(QString(), QStringLiteral("/MenuBar"),
                                QStringLiteral("com.canonical.dbusmenu"),
                                QStringLiteral("LayoutUpdated"), this, SLOT(countLayoutUpdate())));
    // The revision is read on both sides of the update, because a tray uses it to tell a new
    // layout from the one it holds.
    uint before = 0;
    rig.layout(&before);
    // Signed out: no toggle entry.
    QVERIFY(rig.update("disconnected", "tip", ""));
    QTRY_COMPARE(_layoutUpdates, 1);
    uint after = 0;
    rig.layout(&after);
    QVERIFY(after > before);
    QCOMPARE(rig.labels(), (QStringList{"Open", "---", "Quit"}));
    const QDBusMessage group = rig.menuCall(
        "GetGroupProperties",
        {QVariant::fromValue(QList<int>{kMenuOpen}), QStringList{QStringLiteral("label")}});
    MenuItemPropertiesList items;
    group.arguments().value(0).value<QDBusArgument>() >> items;
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].properties.value(QStringLiteral("label")).toString(), QStringLiteral("Open"));
    // A click on the icon itself opens the window.
    QDBusMessage activate = QDBusMessage::createMethodCall(
        rig.watcher.items[0], QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    // Activate takes the x and y of the click, so two integers are needed for the call to match.
    activate << 0 << 0;
    rig.desktop.call(activate, QDBus::BlockWithGui, 5000);
    // The second raise; the first came from the menu's Open entry.
    QTRY_COMPARE(rig.raised, 2);
  }

  // Starts without a tray host, lets one appear and then vanish, and checks at each stage what
  // closing the window does.
  void closeHidesOnlyWithATray() {
    Rig rig(false);
    QVERIFY(!rig.tray->IsAvailable());
    // No tray host: no icon, and a close goes on to end the app.
    QVERIFY(!rig.update("connected", "tip", "Disconnect"));
    QVERIFY(!rig.tray->HideInsteadOfClose());
    QVERIFY(!rig.hidden);

    // One appears: the app hears of it, the icon goes up, and a close now hides the window.
    rig.showWatcher();
    QTRY_COMPARE(rig.received, QStringList{"available true"});
    // No update follows the refused one, so the item that registers here shows the state the tray
    // kept from it.
    QTRY_COMPARE(rig.watcher.items.size(), 1);
    QVERIFY(rig.tray->IsShown());
    QVERIFY(rig.tray->HideInsteadOfClose());
    QVERIFY(rig.hidden);
    QTRY_COMPARE(rig.received, (QStringList{"available true", "command hidden"}));

    // It goes away while the window is hidden: the window comes back, since nothing else could
    // bring it back, and a close ends the app again.
    rig.hideWatcher();
    QTRY_COMPARE(rig.received,
                 (QStringList{"available true", "command hidden", "available false"}));
    QCOMPARE(rig.raised, 1);
    QVERIFY(!rig.hidden);
    QVERIFY(!rig.tray->HideInsteadOfClose());
  }

  // Each row gives what the server can do, the button label asked for and the action list expected
  // in Notify. Without the "actions" capability the list is empty, even of "default".
  void notifies_data() {
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("actions");
    QTest::newRow("with buttons") << QStringList{"actions", "body"} << "Reconnect"
                                  << QStringList{"default", "", "reconnect", "Reconnect"};
    QTest::newRow("no button asked for")
        << QStringList{"actions", "body"} << "" << QStringList{"default", ""};
    QTest::newRow("no buttons on this desktop")
        << QStringList{"body"} << "Reconnect" << QStringList();
  }

  void notifies() {
    QFETCH(QStringList, capabilities);
    QFETCH(QString, action);
    Rig rig;
    // Set before the server takes its name, so the app reads this row's list whenever it asks.
    rig.notifications.capabilities = capabilities;
    rig.showNotifications();
    QVERIFY(rig.notify("Connection lost", action.toUtf8().constData()));
    QCOMPARE(rig.notifications.shown.size(), 1);
    QCOMPARE(rig.notifications.shown[0].summary, QStringLiteral("Connection lost"));
    QCOMPARE(rig.notifications.shown[0].replaces, 0u);
    QTEST(rig.notifications.shown[0].actions, "actions");
    // The next one takes the place of the first.
    QVERIFY(rig.notify("Reconnected", ""));
    QCOMPARE(rig.notifications.shown.size(), 2);
    // The second call has raised next to 43, so this expects 42, the id returned for the first.
    QCOMPARE(rig.notifications.shown[1].replaces, rig.notifications.next - 1);
  }

  // Sends ActionInvoked signals as the server would and checks that the tray matches them by id
  // and by key.
  void aNotificationsButtonReconnectsOnce() {
    Rig rig;
    rig.showNotifications();
    QVERIFY(rig.notify("Connection lost", "Reconnect"));
    const uint ours = rig.notifications.next;
    // Sent from the desktop connection, which owns the notification service's name, so the signal
    // has the sender the app expects.
    auto invoke = [&rig](uint id, const char* key) {
      QDBusMessage signal = QDBusMessage::createSignal(
          QStringLiteral("/org/freedesktop/Notifications"),
          QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
      signal << id << QString::fromLatin1(key);
      rig.desktop.send(signal);
    };
    // Another application's notification is none of ours.
    invoke(ours + 100, "reconnect");
    invoke(ours, "reconnect");
    // Signals from one connection arrive in order, so had the foreign id been accepted, its
    // command would already stand in the list as well.
    QTRY_COMPARE(rig.received, QStringList{"command reconnect"});
    invoke(ours, "default");
    QTRY_COMPARE(rig.raised, 1);
    // Leaves time for a stray second command before the list is compared again.
    settle(20);
    QCOMPARE(rig.received, QStringList{"command reconnect"});
  }

  // The tray host is there but nobody owns the notification name, so the refusal comes from the
  // missing server alone.
  void noNotificationServerMeansNotSent() {
    Rig rig;
    QVERIFY(!rig.notify("Connection lost", "Reconnect"));
  }

 public slots:
  void countNewIcon() { ++_newIcons; }
  void countNewToolTip() { ++_newTips; }
  void countLayoutUpdate() { ++_layoutUpdates; }

 private:
  int _newIcons = 0;
  int _newTips = 0;
  int _layoutUpdates = 0;
};

QTEST_MAIN(TestDesktopTray)
#include "tst_desktop_tray.moc"
