// Starts the real app, signs in against the devserver and shows the main screen: the connection
// card in each tunnel status (the tunnel is held in each state by the test), the tab bar and its
// actions, in English and in Arabic, saving a screenshot of each state under the build folder.
#include <QAccessible>
#include <QClipboard>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "core/platform/localization.h"
#include "core/providers/user_provider.h"
#include "core/providers/vpn_provider.h"
#include "core/services/preferences_service.h"
#include "core/utils/service_registry.h"
#include "dev_server.h"
#include "router/app_router.h"
#include "running_app.h"
#include "task_runner.h"
#include "tavrin/engine/method_channel.h"
#include "tavrin/tunnel/tunnel_channel.h"

using namespace tavrin;
using namespace tavrin::engine;

namespace {

// A tunnel that stays in "connecting" and in the hang-up until the test lets it go on.
class HeldTunnel final : public tunnel::TunnelDriver {
 public:
  // Reads the public field at the moment of the call, so a test that assigns state directly
  // changes what the next query reports without any callback being run.
  tunnel::TunnelStateReport QueryState() override { return {0, state}; }
  // Takes the callback and returns without answering, which keeps the dial open until
  // finishConnect() or the test itself runs it. There is one slot, so a second dial would replace
  // a callback that is still held. The credentials are ignored.
  void Connect(std::shared_ptr<const tunnel::TunnelCredentials>, Done done) override {
    ++connects;
    state = tunnel::TunnelState::connecting;
    pendingConnect = std::move(done);
  }
  // Leaves state as it was: while the hang-up is held, QueryState() still reports the earlier
  // state. A dial held in pendingConnect is not touched either, so a test that hangs up during a
  // dial has to end both.
  void Disconnect(Done done) override {
    ++disconnects;
    pendingDisconnect = std::move(done);
  }

  // Needs a dial that is being held. The state changes before the callback runs, so code that
  // queries the tunnel from inside the callback already sees it connected.
  void finishConnect() {
    state = tunnel::TunnelState::connected;
    // The slot is emptied before the callback is called. If the callback leads to another dial,
    // the new one is stored in a free slot and is not wiped afterwards.
    std::exchange(pendingConnect, nullptr)({});
  }
  // The counterpart for a held hang-up, with the same order: state first, then the slot emptied,
  // then the callback. reach() relies on the emptied slot to tell a held hang-up from a finished
  // one.
  void finishDisconnect() {
    state = tunnel::TunnelState::disconnected;
    std::exchange(pendingDisconnect, nullptr)({});
  }

  tunnel::TunnelState state = tunnel::TunnelState::disconnected;
  Done pendingConnect;
  Done pendingDisconnect;
  // The counters are not reset between tests, so a test notes the value before it acts and
  // compares with that value plus one.
  int connects = 0;
  int disconnects = 0;
};

// Builds a catalogue entry as the backend would send it, with the name doubling as the country.
// With code "de" the flag is base + "/flags/de.svg" and the address is "de1.vpn.tavrin.test".
QJsonObject serverJson(const QString& base, int id, const char* name, const char* code,
                       const char* ip) {
  QJsonObject server{{"id", id},
                     {"name", name},
                     {"flag", base + "/flags/" + code + ".svg"},
                     {"country", name},
                     {"server_address", QString(code) + "1.vpn.tavrin.test"},
                     {"username", "dev"},
                     {"password", "secret"}};
  // A null ip leaves the key out altogether instead of sending an empty string;
  // serverWithoutAddressHidesTheCopyControl() depends on this.
  if (ip != nullptr) server.insert("ipAddress", ip);
  return server;
}

}  // namespace

// The slots share one running app, one tunnel and one signed-in user, and Qt Test runs them in the
// order they are declared. Server, locale and tunnel status carry over from one slot to the next,
// so a test first brings about the state it needs with selectServer(), setLocale() and reach().
// The first two slots depend on running before a server is chosen.
class TestMainScreen : public QObject {
  Q_OBJECT

 private:
  test::RunningApp app_;
  std::unique_ptr<MethodChannel> share_;
  // Shared with the channel registered in initTestCase(), so the app's calls and the test work on
  // the same driver object.
  std::shared_ptr<HeldTunnel> tunnel_ = std::make_shared<HeldTunnel>();
  // One entry per call on the share channel: the method name, a space and the link, as in
  // "shareUri http...".
  QStringList sharedLinks_;

  // Along the visual tree, which holds the items a Repeater creates as well.
  QQuickItem* find(const char* name) const { return app_.findItem(QString::fromLatin1(name)); }
  QQuickItem* findVisible(const char* name) const { return app_.findVisible(name); }

  AppRouter& router() const { return app_.router(); }
  VpnProvider& vpn() const { return *VpnProvider::create(nullptr, nullptr); }
  Localization& i18n() const { return *Localization::create(nullptr, nullptr); }

  // An item without an accessible interface gives an empty string, so a comparison with the
  // expected label fails with a readable message instead of dereferencing null.
  static QString accessibleName(QQuickItem* item) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
    return face ? face->text(QAccessible::Name) : QString();
  }

  // The check macros return from the function they stand in. A failure here marks the test as
  // failed, but the calling test goes on with its next line.
  void setLocale(const char* tag) {
    QVERIFY(test::runTask(i18n().setLocale(AppLocale::fromTag(QString::fromLatin1(tag)))));
  }

  // The id is 9 whatever the name, so servers chosen here differ in name, flag and address but not
  // in id. Returns once the card shows the name and the flag has loaded, so a screenshot taken
  // afterwards has both.
  void selectServer(const char* name, const char* code, const char* ip) {
    vpn().setServer(
        ServerModel::fromJson(serverJson(app_.devserver().baseUrl(), 9, name, code, ip)));
    QTRY_COMPARE(find("serverName")->property("text").toString(), QString::fromLatin1(name));
    // The flag comes from the server's address for it.
    QQuickItem* flag = find("flagImage");
    QTRY_VERIFY2(flag->property("status").toInt() == 1,
                 qPrintable(flag->property("source").toString() + ' ' +
                            flag->property("status").toString()));
  }

  // Brings the tunnel to `status` from wherever it is, through the provider.
  void reach(const QString& status) {
    // Works by recursion along disconnected, connecting, connected, disconnecting. Asked for
    // "connected" while disconnecting, it calls itself for "connecting", which calls itself for
    // "disconnected"; that finishes the held hang-up, then the dial is started and finally let
    // through.
    const QString now = vpn().statusName();
    if (now == status) return;
    if (status == "disconnected") {
      // A held dial is let through first, so the way down from "connecting" leads through
      // "connected" and an ordinary hang-up.
      if (now == "connecting") tunnel_->finishConnect();
      QTRY_VERIFY(vpn().statusName() != "connecting");
      if (vpn().statusName() == "connected") vpn().startDisconnect(true);
      // Waits for either outcome: the hang-up has arrived at the tunnel and is held, or the
      // provider is down already and there is nothing to finish.
      QTRY_VERIFY(tunnel_->pendingDisconnect || vpn().statusName() == "disconnected");
      if (tunnel_->pendingDisconnect) tunnel_->finishDisconnect();
    } else if (status == "connecting") {
      reach("disconnected");
      vpn().startConnect();
    } else if (status == "connected") {
      reach("connecting");
      // The provider's status can read "connecting" before the call has arrived at the tunnel, and
      // finishConnect() needs the callback to be there.
      QTRY_VERIFY(tunnel_->pendingConnect);
      tunnel_->finishConnect();
    } else {
      // Stands for "disconnecting". The hang-up stays held until a later reach("disconnected")
      // finishes it. An unknown status name would also end up here and fail in the comparison
      // below.
      reach("connected");
      vpn().startDisconnect(true);
    }
    QTRY_COMPARE(vpn().statusName(), status);
  }

 private slots:
  void initTestCase() {
    // The callback receives the app's messenger and puts the test's own handlers on the tunnel and
    // share channels, so no real tunnel is dialled and shared links are recorded.
    const bool started = app_.start([this](BinaryMessenger* messenger) {
      tunnel::RegisterIkev2TunnelChannel(messenger, tunnel_);
      share_ = std::make_unique<MethodChannel>(messenger, "tavrin/share");
      share_->SetMethodCallHandler(
          [this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            // A missing or non-string uri is recorded as the method name followed by a space,
            // which the "shareUri http" check then rejects.
            const EncodableValue* uri = call.arguments.Find("uri");
            sharedLinks_ << QString::fromStdString(
                call.method + ' ' +
                (uri && uri->Is<std::string>() ? uri->As<std::string>() : std::string()));
            result->Success();
          });
    });
    if (!started) return;
    app_.waitPastSplash();

    // Signed in while the catalogue cannot be read, so that no server gets chosen.
    app_.devserver().setFault("/backend/vpn-servers", devserver::Fault{.status = 500});
    if (!app_.signIn(QStringLiteral("main@tavrin.test"))) return;
    // Read before the main screen opens. It gives permissionsAreAskedForOnceTheScreenIsUp() its
    // meaning, since that test waits for the same flag to turn true.
    QVERIFY(!ServiceRegistry::instance().get<PreferencesService>()->wasPushRequested());
    router().go("/main");
    QTRY_COMPARE(router().stackPaths(), QStringList{"/main"});
    QTRY_VERIFY(find("connectionButton") != nullptr);
  }

  void cleanupTestCase() {
    // The channel was built on the app's messenger, so it is released before the app is stopped.
    share_.reset();
    app_.stop();
  }

  void permissionsAreAskedForOnceTheScreenIsUp() {
    QTRY_VERIFY(ServiceRegistry::instance().get<PreferencesService>()->wasPushRequested());
  }

  void withoutServerTheRowInvitesToChooseOneAndStillOpensTheList() {
    // Holds because the catalogue fault was set before sign-in and no earlier slot chooses a
    // server.
    QVERIFY(vpn().serverData().isNull());
    QQuickItem* row = find("serverButton");
    QCOMPARE(find("serverName")->property("text").toString(), i18n().text("choose_server"));
    QCOMPARE(accessibleName(row), i18n().text("choose_server"));
    QVERIFY(!find("flag")->isVisible());
    app_.settleAndSave("main_no_server_en");

    app_.tap(row);
    QTRY_COMPARE(router().stackPaths(), (QStringList{"/main", "/main/servers"}));
    router().pop();
    QTRY_COMPARE(router().stackPaths(), QStringList{"/main"});
    // The fault from initTestCase() stays in force up to here; from now on the catalogue can be
    // read again.
    app_.devserver().clearFaults();
  }

  // The button's look and its taps in each status; busy statuses ignore taps.
  void buttonFollowsTheStatus_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QRgb>("background");
    QTest::addColumn<QRgb>("foreground");
    QTest::addColumn<QString>("labelKey");
    QTest::addColumn<bool>("busy");
    // Two locales by four statuses give eight rows. The order saves work: the tap that ends the
    // "disconnected" row leaves the tunnel connecting, which is where the next row starts, and the
    // "connected" row hands over to "disconnecting" in the same way.
    for (const QString locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
      QTest::addRow("disconnected %s", qPrintable(locale))
          << locale << "disconnected" << 0xFF84B84Cu << 0xFFFFFFFFu << "connect" << false;
      // Colours are written as alpha, red, green, blue: 0x99 is 153 of 255, or 60% opaque, and
      // 0x66 is 40%. The u suffix matters for 0x661F1F22, which fits a signed int and would
      // otherwise not match the column's QRgb type.
      QTest::addRow("connecting %s", qPrintable(locale))
          << locale << "connecting" << 0x99E2E2E2u << 0x661F1F22u << "connecting" << true;
      QTest::addRow("connected %s", qPrintable(locale))
          << locale << "connected" << 0xFFFCEBEBu << 0xFFE25A5Au << "disconnect" << false;
      QTest::addRow("disconnecting %s", qPrintable(locale))
          << locale << "disconnecting" << 0x99E2E2E2u << 0x661F1F22u << "disconnecting" << true;
    }
  }
  void buttonFollowsTheStatus() {
    QFETCH(QString, locale);
    QFETCH(QString, status);
    QFETCH(QRgb, background);
    QFETCH(QRgb, foreground);
    QFETCH(QString, labelKey);
    QFETCH(bool, busy);
    setLocale(locale == "ar" ? "ar-AE" : "en-US");
    // Chosen in the first row and kept for the rest, so the later rows change just the locale and
    // the status.
    if (vpn().serverData().isNull()) selectServer("Frankfurt", "de", "10.77.0.1");
    reach(status);

    QQuickItem* button = find("connectionButton");
    // The colour is waited for, as it may settle after the status has changed. rgba() includes the
    // alpha, so the half-transparent busy look is compared too.
    QTRY_COMPARE(button->property("color").value<QColor>().rgba(), background);
    QQuickItem* label = button->findChild<QQuickItem*>("label");
    QCOMPARE(label->property("text").toString(), i18n().text(labelKey));
    QCOMPARE(label->property("color").value<QColor>().rgba(), foreground);
    QCOMPARE(accessibleName(button), i18n().text(labelKey));
    QCOMPARE(button->findChild<QQuickItem*>("spinner")->isVisible(), busy);
    QCOMPARE(button->findChild<QQuickItem*>("powerIcon")->isVisible(), !busy);
    app_.settleAndSave(QStringLiteral("main_%1_%2").arg(status, locale));

    // Taken before the tap, because reach() and earlier rows have already moved the counters.
    const int connects = tunnel_->connects;
    const int disconnects = tunnel_->disconnects;
    app_.tap(button);
    if (busy) {
      QTest::qWait(200);  // long enough for a call to reach the tunnel
      QCOMPARE(vpn().statusName(), status);
      QCOMPARE(tunnel_->connects, connects);
      QCOMPARE(tunnel_->disconnects, disconnects);
    } else if (status == "disconnected") {
      QTRY_COMPARE(tunnel_->connects, connects + 1);
      QTRY_COMPARE(vpn().statusName(), QStringLiteral("connecting"));
    } else {
      // The remaining case is "connected", since both busy statuses were handled above. The
      // hang-up stays held, so the status rests at "disconnecting".
      QTRY_COMPARE(tunnel_->disconnects, disconnects + 1);
      QTRY_COMPARE(vpn().statusName(), QStringLiteral("disconnecting"));
    }
  }

  void connectingFoldsTheHintAndSlidesTheAddressIn() {
    setLocale("en-US");
    selectServer("Frankfurt", "de", "10.77.0.1");
    reach("disconnected");
    QQuickItem* hint = find("connectionHint");
    QQuickItem* address = find("addressPart");
    QQuickItem* name = find("serverName");
    QTRY_COMPARE(hint->opacity(), 1.0);
    QVERIFY(hint->height() > 0);
    QVERIFY(!address->isVisible());
    QCOMPARE(name->property("font").value<QFont>().weight(), 600);
    QVERIFY(find("flag")->isVisible());
    // Measured while disconnected, as the reference for the arrow's move once the address is
    // shown.
    const qreal arrowAtEnd = find("arrow")->x();

    reach("connected");
    QTRY_COMPARE(hint->height(), 0.0);
    QVERIFY(!hint->isVisible());
    QTRY_COMPARE(address->opacity(), 1.0);
    QVERIFY(address->width() > 0);
    QCOMPARE(find("address")->property("text").toString(), QStringLiteral("10.77.0.1"));
    QCOMPARE(name->property("font").value<QFont>().weight(), 500);
    // The arrow now follows the name instead of sitting at the end of the row.
    QVERIFY(find("arrow")->x() < arrowAtEnd);
    // The x values grow to the right here because the locale is English: the arrow starts at or
    // past the right edge of the name.
    QVERIFY(find("arrow")->x() >= name->x() + name->width());
    // A timer that runs shows it in the darker tone.
    QQuickItem* timer = find("connectionTimer");
    QTRY_COMPARE(timer->property("color").value<QColor>().rgba(), 0xCC1F1F22u);
    // The clock is the real one: on a busy machine a second or more may already have passed.
    const auto timerText = [timer] { return timer->property("text").toString(); };
    QTRY_VERIFY(timerText() != QStringLiteral("00:00:00"));
    QVERIFY2(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(timerText()).hasMatch(),
             qPrintable(timerText()));
    // Both sides are read anew on every try, so a clock that ticks on during the wait is not
    // compared with a stale text.
    QTRY_COMPARE(accessibleName(timer), i18n().text("connection_time") + ' ' + timerText());

    reach("disconnected");
    QTRY_COMPARE(hint->opacity(), 1.0);
    QTRY_VERIFY(!address->isVisible());
    QTRY_COMPARE(timer->property("text").toString(), QStringLiteral("00:00:00"));
    // The idle tone is the same colour at 0x99, or 60% opacity, against 0xCC, or 80%, while the
    // clock runs.
    QCOMPARE(timer->property("color").value<QColor>().rgba(), 0x991F1F22u);
  }

  // With nothing to copy there is neither a copy control nor a Tab stop for it.
  void serverWithoutAddressHidesTheCopyControl() {
    selectServer("Tokyo", "jp", nullptr);
    reach("connected");
    QTest::qWait(400);  // past the slide-in
    QVERIFY(!find("addressPart")->isVisible());
    QVERIFY(!find("address")->isVisible());
    QVERIFY(!find("address")->property("activeFocusOnTab").toBool());
    // One Tab from the server button is the step that lands on the copy control in
    // copyControlTakesTheKeyboard(), so the same step shows here that the stop is gone.
    find("serverButton")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(app_.window(), Qt::Key_Tab);
    QVERIFY(app_.window()->activeFocusItem() != find("address"));
    reach("disconnected");
  }

  // The copy control shows where the keyboard is and copies with either Enter key.
  void copyControlTakesTheKeyboard() {
    selectServer("Frankfurt", "de", "10.77.0.1");
    reach("connected");
    QQuickItem* address = find("address");
    QTRY_VERIFY(address->isVisible());
    QTRY_COMPARE(find("addressPart")->opacity(), 1.0);
    // Searched below the address item, so a ring with the same name on another control cannot be
    // picked up.
    QQuickItem* ring = app_.findItem(address, "focusRing");
    QVERIFY(!ring->isVisible());
    find("serverButton")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(app_.window(), Qt::Key_Tab);
    QCOMPARE(app_.window()->activeFocusItem(), address);
    QVERIFY(ring->isVisible());
    app_.settleAndSave("main_copy_focused_en");

    // Emptied first, so that text left from before cannot satisfy the comparison.
    QGuiApplication::clipboard()->clear();
    // Qt reports the keypad's key as Key_Enter and the main one as Key_Return.
    QTest::keyClick(app_.window(), Qt::Key_Enter, Qt::KeypadModifier);
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("10.77.0.1"));
    QTRY_COMPARE(find("noticeHost")->property("current").toString(),
                 i18n().text("copy_clipboard_snackbar"));
    // Takes the focus off the copy control before the disconnect hides it.
    app_.window()->contentItem()->forceActiveFocus();
    reach("disconnected");
  }

  // A tunnel that goes away by itself is redialed: the card says so in place of a count, and the
  // button offers Cancel, which wins over a redial that hangs and leaves the tunnel down.
  void aDroppedTunnelShowsReconnectingAndCancelWins_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("en") << "en";
    QTest::newRow("ar") << "ar";
  }
  void aDroppedTunnelShowsReconnectingAndCancelWins() {
    QFETCH(QString, locale);
    setLocale(locale == "ar" ? "ar-AE" : "en-US");
    selectServer("Frankfurt", "de", "10.77.0.1");
    reach("connected");
    const int connects = tunnel_->connects;
    // Gone without a word; the next poll of the state sees it and a redial follows within
    // seconds, which this tunnel holds.
    tunnel_->state = tunnel::TunnelState::disconnected;
    // Longer than the default wait of the QTRY macros, since both the poll that notices the loss
    // and the redial's delay have to pass.
    QTRY_VERIFY_WITH_TIMEOUT(vpn().isReconnecting(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(tunnel_->connects, connects + 1, 15000);
    QVERIFY(tunnel_->pendingConnect);

    QQuickItem* timer = find("connectionTimer");
    QQuickItem* button = find("connectionButton");
    const QString reconnecting = i18n().text("reconnecting");
    QTRY_COMPARE(timer->property("text").toString(), reconnecting);
    QCOMPARE(accessibleName(timer), reconnecting);
    const QString label = reconnecting + QStringLiteral(" · ") + i18n().text("cancel");
    QCOMPARE(button->findChild<QQuickItem*>("label")->property("text").toString(), label);
    QCOMPARE(accessibleName(button), label);
    // The hint must stay folded during a redial although the tunnel is down; zero height or being
    // hidden both count.
    QVERIFY(find("connectionHint")->height() == 0.0 || !find("connectionHint")->isVisible());
    app_.settleAndSave(QStringLiteral("main_reconnecting_%1").arg(locale));

    app_.tap(button);
    // Checked without waiting: the tap itself has to end the reconnecting state, before the tunnel
    // has answered anything.
    QVERIFY(!vpn().isReconnecting());
    // The hang-up goes out under the hung dial, which it ends.
    QTRY_VERIFY(tunnel_->pendingDisconnect);
    // The redial had set the state to connecting. It is put back by hand before the callbacks run,
    // so a query made from them finds the tunnel down.
    tunnel_->state = tunnel::TunnelState::disconnected;
    // The held dial ends with an error before the hang-up is reported as done. The provider must
    // take this failure as part of the cancel and not as a reason to dial again.
    std::exchange(tunnel_->pendingConnect, nullptr)({631, "connect/dial"});
    tunnel_->finishDisconnect();
    QTRY_COMPARE(vpn().statusName(), QStringLiteral("disconnected"));
    QTest::qWait(3000);  // past the first redial's delay
    // Still the one redial from before the tap, so no further attempt was started during the wait.
    QCOMPARE(tunnel_->connects, connects + 1);
    QVERIFY(!vpn().isReconnecting());
    QTRY_COMPARE(timer->property("text").toString(), QStringLiteral("00:00:00"));
  }

  // Nothing turns or plays while nobody can see it; it all comes back with the window.
  void hiddenWindowStopsTheAnimations() {
    // The held dial keeps the card busy for as long as the test needs, so the spinner can
    // disappear here just because the window was hidden.
    reach("connecting");
    QQuickItem* spinner = find("connectionButton")->findChild<QQuickItem*>("spinner");
    QQuickItem* capybara = find("capybara");
    QTRY_VERIFY(spinner->isVisible());
    QVERIFY(capybara->property("playing").toBool());

    app_.window()->hide();
    QTRY_VERIFY(!spinner->isVisible());
    QVERIFY(!capybara->property("playing").toBool());

    app_.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(app_.window()));
    QTRY_VERIFY(spinner->isVisible());
    QVERIFY(capybara->property("playing").toBool());
    reach("disconnected");
  }

  void shareIsAnActionAndAccountShowsItsTopBar() {
    QQuickItem* bar = find("tabBar");
    // The index counts the tabs in order, with home at 0 and account at 2. Sharing leaves it
    // unchanged, so 1 is not expected at any point in this test.
    QCOMPARE(bar->property("selectedIndex").toInt(), 0);
    QVERIFY(!find("topBar")->isVisible());
    QVERIFY(find("homeView") != nullptr);

    app_.tap(findVisible("tab_share"));
    QTRY_COMPARE(sharedLinks_.size(), 1);
    QVERIFY2(sharedLinks_.first().startsWith("shareUri http"), qPrintable(sharedLinks_.first()));
    // Linux has no share sheet: the link went to the clipboard, and the user is told so.
    QTRY_COMPARE(find("noticeHost")->property("current").toString(), i18n().text("link_copied"));
    QCOMPARE(bar->property("selectedIndex").toInt(), 0);
    QVERIFY(!find("topBar")->isVisible());

    app_.tap(findVisible("tab_account"));
    QTRY_COMPARE(bar->property("selectedIndex").toInt(), 2);
    QVERIFY(find("topBar")->isVisible());
    QCOMPARE(find("topBar")->property("title").toString(), i18n().text("account"));
    QCOMPARE(accessibleName(app_.findItem(find("topBar"), "title")), i18n().text("account"));
    QVERIFY(find("accountView") != nullptr);
    // The home view is removed, not just hidden, so the lookup along the visual tree finds
    // nothing.
    QTRY_VERIFY(find("homeView") == nullptr);
    app_.settleAndSave("main_account_en");

    // Tab walks from the connection button through the tabs, each named; Space and Enter press.
    app_.tap(findVisible("tab_home"));
    QTRY_COMPARE(bar->property("selectedIndex").toInt(), 0);
    find("connectionButton")->forceActiveFocus(Qt::TabFocusReason);
    // The order of the names is the expected Tab order. mid(4) cuts off "tab_", so "tab_home" is
    // compared with the translation of "home".
    for (const char* tab : {"tab_home", "tab_share", "tab_account"}) {
      QTest::keyClick(app_.window(), Qt::Key_Tab);
      QCOMPARE(app_.window()->activeFocusItem(), findVisible(tab));
      QCOMPARE(accessibleName(findVisible(tab)), i18n().text(QString::fromLatin1(tab).mid(4)));
    }
    // The loop left the focus on the account tab, so Return opens it. One Backtab then goes to
    // share, where Space sends a second link while account stays selected.
    QTest::keyClick(app_.window(), Qt::Key_Return);
    QTRY_COMPARE(bar->property("selectedIndex").toInt(), 2);
    QTest::keyClick(app_.window(), Qt::Key_Backtab);
    QTest::keyClick(app_.window(), Qt::Key_Space);
    QTRY_COMPARE(sharedLinks_.size(), 2);
    QCOMPARE(bar->property("selectedIndex").toInt(), 2);
    app_.window()->contentItem()->forceActiveFocus();
    app_.tap(findVisible("tab_home"));
    QTRY_VERIFY(!find("topBar")->isVisible());
  }

  void arabicMirrorsTheTabBarButNotTheServerRow() {
    setLocale("ar-AE");
    QQuickItem* home = findVisible("tab_home");
    QQuickItem* account = findVisible("tab_account");
    // Positions are mapped to the scene because an item's x is relative to its own parent.
    QTRY_VERIFY(home->mapToScene(QPointF()).x() > account->mapToScene(QPointF()).x());
    QVERIFY(find("flag")->mapToScene(QPointF()).x() <
            find("serverName")->mapToScene(QPointF()).x());

    app_.tap(account);
    QTRY_VERIFY(find("topBar")->isVisible());
    QCOMPARE(find("topBar")->property("title").toString(), i18n().text("account"));
    QCOMPARE(accessibleName(app_.findItem(find("topBar"), "title")), i18n().text("account"));
    app_.settleAndSave("main_account_ar");
    app_.tap(findVisible("tab_home"));
    QTRY_VERIFY(!find("topBar")->isVisible());
    // Puts English back, so a test added after this one starts in the locale the others use.
    setLocale("en-US");
  }
};

// The Q_OBJECT class is defined in a .cpp file, so the moc output has to be included below, after
// the class it describes.
QTEST_MAIN(TestMainScreen)
#include "tst_main_screen.moc"
