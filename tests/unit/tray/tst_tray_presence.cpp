// The tray's model: what the tray shows for each state of the tunnel, that it is sent once per
// change and again for a tray host that appears, what the menu's entries and a notification's
// button do, and which events give a notification (one each, never while the window has the
// focus, never without the user's permission).
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <map>

#include "core/platform/tray_host.h"
#include "core/providers/tray_presence.h"
#include "task_runner.h"
#include "tavrin/engine/method_channel.h"
#include "tavrin/engine/qt/qt_binary_messenger.h"

using namespace tavrin;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// Reads one text from a call's arguments. The bracketed markers keep a missing key or a wrong type
// apart from an empty label, which is a valid value here, and they show up in the output of a
// failed comparison.
QString field(const EncodableValue& arguments, const char* key) {
  const auto* map = arguments.TryAs<EncodableMap>();
  if (map == nullptr) return QStringLiteral("<no map>");
  for (const auto& [name, value] : *map) {
    const auto* text = name.TryAs<std::string>();
    if (text != nullptr && *text == key) {
      const auto* content = value.TryAs<std::string>();
      return content != nullptr ? QString::fromStdString(*content) : QStringLiteral("<not text>");
    }
  }
  return QStringLiteral("<missing>");
}

// The host's side of the channel: records what the app sends and answers as told.
class FakeTrayHostSide {
 public:
  // Calls from the app arrive on _channel and are answered here; events to the app leave through
  // _events. The handler captures this, so the destructor has to remove it while the messenger is
  // still alive.
  explicit FakeTrayHostSide(engine::BinaryMessenger* messenger)
      : _channel(messenger, ChannelTrayHost::kChannelName),
        _events(messenger, ChannelTrayHost::kEventsChannelName) {
    _channel.SetMethodCallHandler(
        [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
          if (call.method == "update") {
            // The values are filled in by position. As they are all QStrings, swapping two would
            // still compile and only mix up the recorded labels.
            updates.push_back({field(call.arguments, "state"), field(call.arguments, "tooltip"),
                               field(call.arguments, "open"), field(call.arguments, "toggle"),
                               field(call.arguments, "quit")});
            result->Success(EncodableValue(trayShown));
          } else if (call.method == "notify") {
            notices.push_back({field(call.arguments, "title"), field(call.arguments, "body"),
                               field(call.arguments, "action")});
            result->Success(EncodableValue(noticesDelivered));
          } else {
            result->NotImplemented();
          }
        });
  }
  ~FakeTrayHostSide() { _channel.SetMethodCallHandler(nullptr); }

  void send(const std::string& method, EncodableValue argument) {
    _events.InvokeMethod(method, argument);
  }

  std::vector<TrayMenu> updates;
  std::vector<TrayNotice> notices;
  // These two are the answers to "update" and "notify". They are read at the time of the call, so
  // a test sets them before the step that triggers it.
  bool trayShown = true;
  bool noticesDelivered = true;

 private:
  engine::MethodChannel _channel;
  engine::MethodChannel _events;
};

// connect() and disconnect() just count their calls and leave the status alone. A script therefore
// has to spell out the changes that would follow a command, as in "D c toggle d D".
class FakeTunnel : public TrayTunnel {
 public:
  VPNStatus status() const override { return current; }
  bool isReconnecting() const override { return reconnecting; }
  QString serverName() const override { return server; }
  bool canConnect() const override { return signedIn && !server.isEmpty(); }
  QCoro::Task<void> connect() override {
    ++connects;
    co_return;
  }
  QCoro::Task<void> disconnect() override {
    ++disconnects;
    co_return;
  }
  // Holds a single listener: a second call replaces the first, and ending the subscription clears
  // it.
  Subscription onChange(std::function<void()> listener) override {
    _listener = std::move(listener);
    return Subscription([this] { _listener = nullptr; });
  }
  // Both values are stored before the listener runs, so it sees a matching pair. It is called even
  // when nothing changed, which is how sendsOnlyChanges() produces repeated announcements.
  void set(VPNStatus status, bool isReconnecting) {
    current = status;
    reconnecting = isReconnecting;
    if (_listener) _listener();
  }

  VPNStatus current = VPNStatus::disconnected;
  bool reconnecting = false;
  QString server = QStringLiteral("Frankfurt");
  bool signedIn = true;
  int connects = 0;
  int disconnects = 0;

 private:
  std::function<void()> _listener;
};

// Lets the messenger's deliveries and their answers run.
void settle() {
  // One pass is not enough, because handling a delivery can queue an answer, and that answer can
  // queue further work.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

// Joins a real TrayPresence and ChannelTrayHost to the fake host over one messenger. The
// environment's callbacks read the fixture's fields when they are called, so a test can change
// focus, visibility or permission at any point.
struct Fixture {
  Fixture() : host(&messenger) {
    // The presence takes ownership of the tunnel; the raw pointer kept here lets tests drive it
    // and is valid as long as the presence lives.
    auto owned = std::make_unique<FakeTunnel>();
    tunnel = owned.get();
    TrayEnvironment env;
    // Keys stand for the texts; an argument shows after a colon.
    env.text = [this](const QString& key, const QVariantMap& arguments) {
      // Collected so that everyTextItUsesIsTranslated() can look up the keys that were really
      // requested.
      asked.insert(key);
      QString text = prefix + key;
      for (const QVariant& value : arguments) text += QLatin1Char(':') + value.toString();
      return text;
    };
    env.windowFocused = [this] { return focused; };
    env.windowHidden = [this] { return hidden; };
    env.notificationsAllowed = [this] { return allowed; };
    env.stillRunningNoticeShown = [this] { return stillRunningShown; };
    env.rememberStillRunningNoticeShown = [this]() -> QCoro::Task<void> {
      stillRunningShown = true;
      co_return;
    };
    presence = std::make_unique<TrayPresence>(std::make_shared<ChannelTrayHost>(&messenger),
                                              std::move(owned), std::move(env));
  }

  // Kept apart from the constructor so that a test can first set the fields that shape the initial
  // update, such as signedIn or trayShown.
  void start() {
    presence->start();
    settle();
  }

  // One step of a script: "C" connected, "D" disconnected, "c" connecting, "d" disconnecting,
  // each optionally after "R" (a reconnect round runs); "toggle", "reconnect" and "hidden" come
  // from the host.
  void step(const QString& word) {
    // The last letter of a word selects the status, so "Rc" means connecting with a round running.
    // An unknown letter makes at() throw instead of passing as some default state.
    static const std::map<QChar, VPNStatus> statuses{{'C', VPNStatus::connected},
                                                     {'D', VPNStatus::disconnected},
                                                     {'c', VPNStatus::connecting},
                                                     {'d', VPNStatus::disconnecting}};
    if (word == QLatin1String("toggle") || word == QLatin1String("reconnect") ||
        word == QLatin1String("hidden")) {
      host.send("command", EncodableValue(word.toStdString()));
    } else {
      const bool round = word.startsWith(QLatin1Char('R'));
      tunnel->set(statuses.at(word.back()), round);
    }
    settle();
  }

  QStringList noticeTitles() const {
    QStringList titles;
    for (const TrayNotice& notice : host.notices) titles << notice.title;
    return titles;
  }

  // Declared first, and so destroyed last: the fake host and the presence both work through this
  // messenger, also during their own destruction.
  engine::QtBinaryMessenger messenger;
  FakeTrayHostSide host;
  FakeTunnel* tunnel = nullptr;
  std::unique_ptr<TrayPresence> presence;
  QString prefix;
  QSet<QString> asked;
  // With these defaults nothing holds a notification back: the window is hidden and without focus,
  // and the user has allowed notices.
  bool focused = false;
  bool hidden = true;
  bool allowed = true;
  bool stillRunningShown = false;
};

}  // namespace

// Most cases run a script through Fixture::step(). Tunnel changes enter through FakeTunnel, host
// commands through the events channel, and the outcome is read from what the fake host recorded or
// from the tunnel's counters.
class TestTrayPresence : public QObject {
  Q_OBJECT

 private slots:
  void showsTheTunnel_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<QString>("toggle");
    QTest::addColumn<QString>("quit");
    QTest::newRow("connected") << "C" << true << "connected"
                               << "app_name — tray_connected_to:Frankfurt"
                               << "disconnect"
                               << "tray_quit_stays_connected";
    QTest::newRow("disconnected") << "D" << true << "disconnected"
                                  << "app_name — tray_disconnected"
                                  << "tray_connect_to:Frankfurt"
                                  << "tray_quit";
    // An empty toggle label means there is nothing to offer: without a sign-in canConnect() is
    // false.
    QTest::newRow("signed out") << "D" << false << "disconnected"
                                << "app_name — tray_disconnected"
                                << ""
                                << "tray_quit";
    QTest::newRow("dialing") << "c" << true << "connecting"
                             << "app_name — tray_connecting_to:Frankfurt"
                             << "disconnect"
                             << "tray_quit";
    // Hanging up shares the "connecting" state with dialing; the tooltip and the empty toggle tell
    // them apart.
    QTest::newRow("hanging up") << "d" << true << "connecting"
                                << "app_name — disconnecting"
                                << ""
                                << "tray_quit";
    // A running round takes precedence over the status below it, so this row and the next expect
    // the same menu whether the tunnel is down or dialing again.
    QTest::newRow("reconnecting, down") << "RD" << true << "reconnecting"
                                        << "app_name — tray_reconnecting_to:Frankfurt"
                                        << "disconnect"
                                        << "tray_quit";
    QTest::newRow("reconnecting, redialing") << "Rc" << true << "reconnecting"
                                             << "app_name — tray_reconnecting_to:Frankfurt"
                                             << "disconnect"
                                             << "tray_quit";
  }

  void showsTheTunnel() {
    QFETCH(QString, script);
    QFETCH(bool, signedIn);
    Fixture f;
    f.tunnel->signedIn = signedIn;
    f.start();
    f.step(script);
    QVERIFY(!f.host.updates.empty());
    // start() has already sent one update for the disconnected state, so for the "D" rows this is
    // that first update; other scripts add a later one.
    const TrayMenu& sent = f.host.updates.back();
    QTEST(sent.state, "state");
    QTEST(sent.tooltip, "tooltip");
    QTEST(sent.toggle, "toggle");
    QTEST(sent.quit, "quit");
    QCOMPARE(sent.open, QStringLiteral("tray_open:app_name"));
    QVERIFY(f.presence->isTrayShown());
  }

  // The provider announces every second while connected; the tray hears of real changes only.
  void sendsOnlyChanges() {
    Fixture f;
    f.start();
    QCOMPARE(f.host.updates.size(), size_t(1));
    for (int i = 0; i < 3; ++i) f.step(QStringLiteral("D"));
    QCOMPARE(f.host.updates.size(), size_t(1));
    f.step(QStringLiteral("c"));
    f.step(QStringLiteral("C"));
    f.step(QStringLiteral("C"));
    // One update from the start, one for connecting and one for connected; the repeated "C" adds
    // none.
    QCOMPARE(f.host.updates.size(), size_t(3));
    // A language switch changes every label.
    f.prefix = QStringLiteral("de:");
    f.presence->refresh();
    settle();
    QCOMPARE(f.host.updates.size(), size_t(4));
    QCOMPARE(f.host.updates.back().toggle, QStringLiteral("de:disconnect"));
  }

  void followsTheTrayHost() {
    Fixture f;
    f.host.trayShown = false;
    f.start();
    QVERIFY(!f.presence->isTrayShown());
    // A tray host appeared: it gets the whole state, though nothing changed.
    f.host.trayShown = true;
    f.host.send("available", EncodableValue(true));
    settle();
    // The first update was sent at the start and answered with false; the second is the full state
    // sent again for the new host.
    QCOMPARE(f.host.updates.size(), size_t(2));
    QVERIFY(f.presence->isTrayShown());
    // Created after the tray was shown, so that it counts just the change to hidden.
    QSignalSpy gone(f.presence.get(), &TrayPresence::trayShownChanged);
    f.host.send("available", EncodableValue(false));
    settle();
    QVERIFY(!f.presence->isTrayShown());
    QCOMPARE(gone.size(), 1);
  }

  // A host that has no tray channel at all (a platform without a tray) means no tray.
  void noTrayChannelMeansNoTray() {
    engine::QtBinaryMessenger messenger;
    ChannelTrayHost host(&messenger);
    // The absent channel has to turn into a plain false here, not an exception, so that callers
    // need no special case.
    QCOMPARE(test::runTask(host.update({})), false);
    QCOMPARE(test::runTask(host.notify({})), false);
  }

  void runsTheCommands_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<int>("connects");
    QTest::addColumn<int>("disconnects");
    QTest::newRow("toggle, disconnected") << "D toggle" << true << 1 << 0;
    QTest::newRow("toggle, signed out") << "D toggle" << false << 0 << 0;
    QTest::newRow("toggle, connected") << "C toggle" << true << 0 << 1;
    QTest::newRow("toggle, dialing") << "c toggle" << true << 0 << 1;
    // The status is disconnected, yet the toggle must end the round and not start another
    // connection.
    QTest::newRow("toggle, reconnecting") << "C RD toggle" << true << 0 << 1;
    QTest::newRow("toggle, hanging up") << "d toggle" << true << 0 << 0;
    // The round is over and the tunnel is down, which is the one case here where "reconnect"
    // dials. In the next two rows the notification is out of date, because the tunnel is up or a
    // round is still at work, and the command does nothing.
    QTest::newRow("reconnect, down") << "C RD D reconnect" << true << 1 << 0;
    QTest::newRow("reconnect, up again") << "D C reconnect" << true << 0 << 0;
    QTest::newRow("reconnect, round still on") << "C RD reconnect" << true << 0 << 0;
  }

  void runsTheCommands() {
    QFETCH(QString, script);
    QFETCH(bool, signedIn);
    Fixture f;
    f.tunnel->signedIn = signedIn;
    f.start();
    for (const QString& word : script.split(QLatin1Char(' '))) f.step(word);
    QTEST(f.tunnel->connects, "connects");
    QTEST(f.tunnel->disconnects, "disconnects");
  }

  void notifiesOncePerEvent_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QStringList>("titles");
    const QStringList lostAndBack{"notice_connection_lost", "notice_reconnected"};
    // The round switches between down and dialing several times, and the connected state is
    // announced three times. Still, one notice is expected for the loss and one for the return.
    const QString dropAndBack = "C RD RD Rc RD Rc Rc C C C";
    QTest::newRow("dropped and back") << dropAndBack << false << true << true << lostAndBack;
    QTest::newRow("dropped and back, window visible")
        << dropAndBack << false << false << true << lostAndBack;
    // Here the round starts straight from disconnecting, with no plain "D" in between, so it
    // counts as a drop. In the sleep rows below, the "D" comes first and the round that follows is
    // not reported as a loss.
    QTest::newRow("dropped while hanging up")
        << "C d RD Rc C" << false << true << true << lostAndBack;
    // Taken down for a sleep and brought back after waking: no drop, no news.
    QTest::newRow("back after a sleep")
        << "C d D RD Rc C" << false << true << true << QStringList();
    // The silent round produces its first notice when it ends without a connection, hence one
    // title and not two.
    QTest::newRow("not back after a sleep")
        << "C d D RD Rc RD D" << false << true << true << QStringList{"notice_connection_lost"};
    QTest::newRow("focused window") << dropAndBack << true << false << true << QStringList();
    QTest::newRow("not allowed") << dropAndBack << false << true << false << QStringList();
    // The first title reports the drop, the second the end of the round; they share a title and
    // differ in the body. The last "D" repeats a known state and adds nothing.
    QTest::newRow("gave up") << "C RD Rc RD RD D D" << false << true << true
                             << QStringList{"notice_connection_lost", "notice_connection_lost"};
    // The user ended this round, so the final "D" is not reported as giving up.
    QTest::newRow("round ended from the tray")
        << "C RD Rc toggle Rd D" << false << true << true << QStringList{"notice_connection_lost"};
    QTest::newRow("failed connect, hidden")
        << "D c c D D" << false << true << true << QStringList{"notice_connect_failed:Frankfurt"};
    QTest::newRow("failed connect, hanging up first")
        << "D c d D" << false << true << true << QStringList{"notice_connect_failed:Frankfurt"};
    // A visible window is enough to silence a failed connect, even without focus, whereas a
    // dropped connection is still announced in that situation.
    QTest::newRow("failed connect, window visible")
        << "D c D" << false << false << true << QStringList();
    QTest::newRow("connect cancelled from the tray")
        << "D c toggle d D" << false << true << true << QStringList();
    QTest::newRow("connected") << "D c C C" << false << true << true << QStringList();
    QTest::newRow("a user's hang-up") << "C d D" << false << true << true << QStringList();
    // A cancel covers just the attempt it stopped: the first "c" ends silently, the second fails
    // by itself and is reported.
    QTest::newRow("failed again after a cancel") << "D c toggle D c D" << false << true << true
                                                 << QStringList{"notice_connect_failed:Frankfurt"};
  }

  void notifiesOncePerEvent() {
    QFETCH(QString, script);
    QFETCH(bool, focused);
    QFETCH(bool, hidden);
    QFETCH(bool, allowed);
    Fixture f;
    f.focused = focused;
    f.hidden = hidden;
    f.allowed = allowed;
    f.start();
    for (const QString& word : script.split(QLatin1Char(' '))) f.step(word);
    QTEST(f.noticeTitles(), "titles");
  }

  // Only giving up and a failed connect offer the button, which the host maps to "reconnect".
  void offersReconnectAfterFailures() {
    Fixture f;
    f.start();
    // The first "RD" gives the loss notice and the second gives none. The plain "D" reports giving
    // up, and "c" followed by "D" reports a failed connect, which makes three.
    for (const char* word : {"C", "RD", "RD", "D", "c", "D"}) f.step(QString::fromLatin1(word));
    QCOMPARE(f.host.notices.size(), size_t(3));
    QCOMPARE(f.host.notices[0].body, QStringLiteral("tray_reconnecting_to:Frankfurt"));
    QCOMPARE(f.host.notices[0].action, QString());
    QCOMPARE(f.host.notices[1].body, QStringLiteral("reconnect_failed"));
    QCOMPARE(f.host.notices[1].action, QStringLiteral("notice_reconnect_action"));
    QCOMPARE(f.host.notices[2].action, QStringLiteral("retry"));
  }

  void tellsOnceThatTheAppKeepsRunning_data() {
    QTest::addColumn<bool>("shownBefore");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<bool>("delivered");
    // The count after the window has been hidden twice. A delivered notice is remembered and stops
    // the second one; an undelivered notice is sent both times.
    QTest::addColumn<int>("notices");
    QTest::addColumn<bool>("remembered");
    QTest::newRow("first close") << false << true << true << 1 << true;
    QTest::newRow("told in an earlier run") << true << true << true << 0 << true;
    QTest::newRow("not allowed") << false << false << true << 0 << false;
    // Not remembered: the next close tries again.
    QTest::newRow("not delivered") << false << true << false << 2 << false;
  }

  void tellsOnceThatTheAppKeepsRunning() {
    QFETCH(bool, shownBefore);
    QFETCH(bool, allowed);
    QFETCH(bool, delivered);
    Fixture f;
    f.stillRunningShown = shownBefore;
    f.allowed = allowed;
    f.host.noticesDelivered = delivered;
    f.start();
    f.step(QStringLiteral("hidden"));
    f.step(QStringLiteral("hidden"));
    QTEST(int(f.host.notices.size()), "notices");
    QTEST(f.stillRunningShown, "remembered");
    // Some rows expect no notice at all, and indexing the empty list would be undefined behaviour.
    if (!f.host.notices.empty()) {
      QCOMPARE(f.host.notices[0].title, QStringLiteral("notice_still_running_title:app_name"));
    }
  }

  // The texts are looked up by key from C++, where no check of the screens' keys sees them.
  void everyTextItUsesIsTranslated() {
    QFile file(QStringLiteral(APP_SOURCE_DIR "/assets/languages/en-US.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject english = QJsonDocument::fromJson(file.readAll()).object();
    Fixture f;
    f.start();
    // The script walks through a drop, a return, giving up, a failed connect, hiding the window
    // and the tray toggle, so that the texts of all these paths are requested.
    for (const char* word : {"C", "RD", "Rc", "C", "RD", "D", "c", "D", "c", "d", "D", "hidden",
                             "C", "RD", "toggle"}) {
      f.step(QString::fromLatin1(word));
    }
    // Guards the loop below, which would pass without checking much if the script stopped reaching
    // the texts.
    QVERIFY(f.asked.size() >= 16);
    for (const QString& key : f.asked) QVERIFY2(english.contains(key), qPrintable(key));
  }
};

QTEST_GUILESS_MAIN(TestTrayPresence)
#include "tst_tray_presence.moc"
