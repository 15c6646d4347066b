// Starts the real app against the devserver in process, signs a user in and drives the server
// list: its placeholders, error view and retry, forced refreshes, choosing a server, the latency
// icons and the add-country sheets, with screenshots in English and Arabic.
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "core/platform/localization.h"
#include "core/providers/servers_provider.h"
#include "core/providers/user_provider.h"
#include "core/providers/vpn_provider.h"
#include "core/utils/ping_simulator.h"
#include "core/utils/service_registry.h"
#include "dev_server.h"
#include "router/app_router.h"
#include "running_app.h"
#include "task_runner.h"

using namespace tavrin;

namespace {

const QString kServersPath = QStringLiteral("/backend/vpn-servers");
const QString kCountryPath = QStringLiteral("/backend/users/server/country-request");

}  // namespace

class TestServerListScreen : public QObject {
  Q_OBJECT

 private:
  test::RunningApp app_;

  // List rows have no QObject parent: items are looked up along the visual tree.
  QQuickItem* find(const QString& name) const { return app_.findItem(name); }

  QQuickItem* visibleItem(const QString& name) const {
    QQuickItem* item = find(name);
    return item && item->isVisible() ? item : nullptr;
  }

  AppRouter& router() const { return app_.router(); }
  ServersProvider& servers() const { return *ServersProvider::create(nullptr, nullptr); }
  VpnProvider& vpn() const { return *VpnProvider::create(nullptr, nullptr); }

  PingSimulator* pingSimulator() const {
    QQmlEngine* engine = qmlEngine(find("routerView"));
    const int type = qmlTypeId("Tavrin.Ui", 1, 0, "PingSimulator");
    return engine->singletonInstance<PingSimulator*>(type);
  }

  QJsonArray catalogue() const {
    const QString base = app_.devserver().baseUrl();
    QJsonArray list;
    const QList<QStringList> seeds{{"1", "Frankfurt", "Germany", "de"},
                                   {"2", "Amsterdam", "Netherlands", "nl"},
                                   {"3", "New York", "United States", "us"},
                                   {"4", "Tokyo", "Japan", "jp"}};
    for (const QStringList& seed : seeds) {
      list.append(QJsonObject{{"id", seed[0].toInt()},
                              {"name", seed[1]},
                              {"flag", base + "/flags/" + seed[3] + ".svg"},
                              {"country", seed[2]},
                              {"server_address", seed[3] + "1.vpn.tavrin.test"},
                              {"username", "dev-" + seed[3]},
                              {"password", "secret-" + seed[3]}});
    }
    return list;
  }

  void openServerList() {
    router().go(QStringLiteral("/main/servers"));
    QTRY_COMPARE(router().stackPaths(), (QStringList{"/main", "/main/servers"}));
    QTRY_VERIFY(!find("routerView")->property("busy").toBool());
  }

  // Tabs forward until `name` holds the keyboard focus.
  bool tabTo(const QString& name) {
    for (int i = 0; i < 30; ++i) {
      QQuickItem* focused = app_.window()->activeFocusItem();
      if (focused && focused->objectName() == name) return true;
      QTest::keyClick(app_.window(), Qt::Key_Tab);
    }
    return false;
  }

  void type(const QString& text) {
    for (const QChar c : text) QTest::keyClick(app_.window(), c.toLatin1());
  }

  void setLanguage(const char* tag) {
    Localization* i18n = Localization::create(nullptr, nullptr);
    QVERIFY(test::runTask(i18n->setLocale(AppLocale::fromTag(QString::fromLatin1(tag)))));
  }

  // The sheet object (a Popup, not an item) while it exists and is open.
  QObject* openSheet(const char* name) const {
    QObject* sheet = app_.window()->contentItem()->findChild<QObject*>(QString::fromLatin1(name));
    return sheet && sheet->property("opened").toBool() ? sheet : nullptr;
  }

  // Open or still on its way out.
  bool sheetShown(const char* name) const {
    QObject* sheet = app_.window()->contentItem()->findChild<QObject*>(QString::fromLatin1(name));
    return sheet && sheet->property("visible").toBool();
  }

  QQuickItem* serverRow(int index) const {
    return find(QStringLiteral("serverItem_%1").arg(index));
  }

 private slots:
  void initTestCase() {
    if (!app_.start()) return;
    app_.waitPastSplash();
    // The list lives under "/main", which needs a signed-in user.
    app_.signIn(QStringLiteral("servers@tavrin.test"));
  }

  void cleanupTestCase() { app_.stop(); }

  // The first opening finds no servers anywhere: placeholders while the backend is slow, the
  // error view for an empty catalogue, and the list after a retry.
  void placeholdersThenErrorViewThenRetry() {
    app_.devserver().setServers({});
    app_.devserver().setFault(kServersPath, devserver::Fault{0, 3000, false, false, 1});
    const int first = app_.devserver().requestCount(kServersPath);
    // The provider starts its own first load when it is built; the screen's load then waits
    // for it.
    QSignalSpy finished(&servers(), &ServersProvider::loadFinished);
    openServerList();
    QTRY_VERIFY(visibleItem("serversSkeleton"));
    QCOMPARE(servers().loadingStateName(), QStringLiteral("loading"));
    QTRY_COMPARE(app_.devserver().requestCount(kServersPath), first + 1);
    app_.settleAndSave("servers_skeleton_en");

    // A refresh while that load runs is forced and goes out at once; the keyboard reaches the
    // button.
    QVERIFY(tabTo("refreshButton"));
    QTest::keyClick(app_.window(), Qt::Key_Space);
    QTRY_COMPARE(app_.devserver().requestCount(kServersPath), first + 2);
    QTRY_COMPARE(finished.size(), 2);

    // An empty catalogue is an error, and with no servers in hand the error view shows.
    QCOMPARE(servers().loadingStateName(), QStringLiteral("error"));
    QVERIFY(servers().servers().isEmpty());
    QTRY_VERIFY(visibleItem("serversError"));
    app_.settleAndSave("servers_error_en");

    // Arabic: the same two views, mirrored.
    setLanguage("ar-AE");
    app_.devserver().setFault(kServersPath, devserver::Fault{0, 1000, false, false, 1});
    finished.clear();
    app_.tap(visibleItem("retryButton"));
    QTRY_VERIFY(visibleItem("serversSkeleton"));
    QVERIFY(find("refreshButton")->mapToScene(QPointF()).x() < app_.window()->width() / 2);
    app_.settleAndSave("servers_skeleton_ar");
    QTRY_COMPARE(finished.size(), 1);
    QTRY_VERIFY(visibleItem("serversError"));
    app_.settleAndSave("servers_error_ar");
    setLanguage("en-US");

    // Retry reloads from the backend.
    app_.devserver().setServers(catalogue());
    const int before = app_.devserver().requestCount(kServersPath);
    finished.clear();
    QVERIFY(tabTo("retryButton"));
    QTest::keyClick(app_.window(), Qt::Key_Return);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(app_.devserver().requestCount(kServersPath), before + 1);
    QCOMPARE(servers().loadingStateName(), QStringLiteral("loaded"));
    QTRY_VERIFY(visibleItem("serverList"));
    QTRY_VERIFY(serverRow(3) != nullptr);
    QCOMPARE(app_.findItem(serverRow(0), "serverName")->property("text").toString(),
             QStringLiteral("Frankfurt"));
    QCOMPARE(app_.findItem(serverRow(3), "serverCountry")->property("text").toString(),
             QStringLiteral("Japan"));
  }

  // A pull runs a forced refresh even while the screen's own load is still out, and the
  // indicator stays until that refresh has finished.
  void pullingWhileLoadingStillForcesARefresh() {
    app_.devserver().setServers(catalogue());
    app_.devserver().setFault(kServersPath, devserver::Fault{0, 1500, false, false, 2});
    const int before = app_.devserver().requestCount(kServersPath);
    QSignalSpy finished(&servers(), &ServersProvider::loadFinished);
    openServerList();
    QTRY_VERIFY(visibleItem("serverList"));
    QTRY_COMPARE(app_.devserver().requestCount(kServersPath), before + 1);
    QCOMPARE(servers().loadingStateName(), QStringLiteral("refreshing"));
    // What the list shows as each load ends: the screen's own load ends first.
    QList<bool> refreshingAtEachEnd;
    const QMetaObject::Connection watch = connect(
        &servers(), &ServersProvider::loadFinished, this,
        [&] { refreshingAtEachEnd << find("serverList")->property("refreshing").toBool(); });

    QQuickItem* list = find("serverListView");
    QVERIFY(list);
    QQuickItem* indicator = find("refreshIndicator");
    QVERIFY(!indicator->isVisible());
    QPoint point = list->mapToScene(QPointF(list->width() / 2, 120)).toPoint();
    QTest::mousePress(app_.window(), Qt::LeftButton, {}, point);
    for (int step = 0; step < 20; ++step) {
      point.ry() += 15;
      QTest::mouseMove(app_.window(), point, 16);
    }
    QVERIFY(indicator->isVisible());
    QTest::mouseRelease(app_.window(), Qt::LeftButton, {}, point, 16);
    QVERIFY(find("serverList")->property("refreshing").toBool());
    QTRY_COMPARE(app_.devserver().requestCount(kServersPath), before + 2);
    QVERIFY(indicator->isVisible());
    QTRY_COMPARE(finished.size(), 2);
    disconnect(watch);
    // The indicator stayed through the screen's load and went with the pull's own.
    QCOMPARE(refreshingAtEachEnd, (QList<bool>{true, false}));
    QTRY_VERIFY(!indicator->isVisible());
    QCOMPARE(servers().loadingStateName(), QStringLiteral("loaded"));
  }

  // The selected server's row carries the check mark and the light green background; tapping it
  // keeps the list, tapping another selects that one and returns at once.
  void tappingRowsSelectsAndReturns() {
    app_.devserver().setServers(catalogue());
    const auto frankfurt = servers().serverById(1);
    QVERIFY(frankfurt.has_value());
    vpn().setServer(*frankfurt);
    openServerList();
    QTRY_VERIFY(serverRow(1) != nullptr);
    QQuickItem* selected = serverRow(0);
    QQuickItem* other = serverRow(1);
    QVERIFY(selected->property("selected").toBool());
    QVERIFY(app_.findItem(selected, "checkMark")->isVisible());
    QVERIFY(!app_.findItem(selected, "availability")->isVisible());
    QCOMPARE(selected->property("color").value<QColor>(), QColor::fromRgba(0xFFE6F1DB));
    QVERIFY(!other->property("selected").toBool());
    QVERIFY(app_.findItem(other, "availability")->isVisible());
    QCOMPARE(other->property("color").value<QColor>(), QColor(Qt::white));
    app_.settleAndSave("servers_list_en");

    app_.tap(selected);
    QTest::qWait(300);
    QCOMPARE(router().stackPaths(), (QStringList{"/main", "/main/servers"}));
    QCOMPARE(vpn().server()->id, 1);

    app_.tap(other);
    QTRY_COMPARE(router().stackPaths(), QStringList{"/main"});
    QTRY_COMPARE(vpn().server()->id, 2);

    // Arabic, with the newly selected server.
    setLanguage("ar-AE");
    openServerList();
    QTRY_VERIFY(serverRow(1) != nullptr && serverRow(1)->property("selected").toBool());
    // The flag leads the row: at the right in right-to-left.
    QQuickItem* name = app_.findItem(serverRow(1), "serverName");
    QVERIFY(name->mapToScene(QPointF(name->width(), 0)).x() > app_.window()->width() / 2);
    app_.settleAndSave("servers_list_ar");
    setLanguage("en-US");

    // The rows are reached with Tab and chosen with Enter as with a tap.
    QVERIFY(tabTo("serverItem_2"));
    QTest::keyClick(app_.window(), Qt::Key_Return);
    QTRY_COMPARE(router().stackPaths(), QStringList{"/main"});
    QTRY_COMPARE(vpn().server()->id, 3);
  }

  // The icon follows the latency: low up to 50, normal to 100, high above and at 0; below 0 the
  // latency is unavailable. The row says the value in words.
  void pingIconFollowsThresholds_data() {
    QTest::addColumn<int>("ping");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("words");
    QTest::newRow("unavailable") << -1 << "assets/ping_unavailable.svg"
                                 << "Latency unavailable";
    QTest::newRow("zero") << 0 << "assets/icons/ping_high.svg"
                          << "Latency 0 ms";
    QTest::newRow("one") << 1 << "assets/icons/ping_low.svg"
                         << "Latency 1 ms";
    QTest::newRow("50") << 50 << "assets/icons/ping_low.svg"
                        << "Latency 50 ms";
    QTest::newRow("51") << 51 << "assets/icons/ping_normal.svg"
                        << "Latency 51 ms";
    QTest::newRow("100") << 100 << "assets/icons/ping_normal.svg"
                         << "Latency 100 ms";
    QTest::newRow("101") << 101 << "assets/icons/ping_high.svg"
                         << "Latency 101 ms";
    QTest::newRow("120") << 120 << "assets/icons/ping_high.svg"
                         << "Latency 120 ms";
  }
  void pingIconFollowsThresholds() {
    QFETCH(int, ping);
    QFETCH(QString, icon);
    QFETCH(QString, words);
    QCOMPARE(PingSimulator::availabilityIcon(ping), icon);

    if (router().location() != QStringLiteral("/main/servers")) openServerList();
    QTRY_VERIFY(serverRow(1) != nullptr);
    QQuickItem* row = serverRow(1);
    QVERIFY(!row->property("selected").toBool());
    row->setProperty("_currentPing", ping);
    QQuickItem* indicator = app_.findItem(row, "availability");
    QCOMPARE(indicator->property("path").toString(), icon);
    QCOMPARE(indicator->property("description").toString(), words);
  }

  void simulatedPingsStayInRange() {
    PingSimulator simulator;
    int lowest = 1000;
    int highest = -1;
    for (int i = 0; i < 5000; ++i) {
      const int ping = simulator.generateRandomPing();
      lowest = std::min(lowest, ping);
      highest = std::max(highest, ping);
    }
    QCOMPARE(lowest, 50);
    QCOMPARE(highest, 120);
  }

  // Each row draws a new latency every period, and only while the window can be seen.
  void pingTimersTickOnlyWhileTheWindowIsShown() {
    if (router().location() != QStringLiteral("/main/servers")) openServerList();
    QTRY_VERIFY(serverRow(1) != nullptr);
    QQuickItem* row = serverRow(1);
    auto* timer = row->findChild<QObject*>("pingTimer");
    QVERIFY(timer);
    PingSimulator* simulator = pingSimulator();
    QVERIFY(simulator);
    QCOMPARE(timer->property("interval").toInt(), PingSimulator::kDefaultPeriodMs);
    simulator->setPeriod(20);
    QCOMPARE(timer->property("interval").toInt(), 20);
    row->setProperty("_currentPing", -1);
    QTRY_VERIFY(row->property("_currentPing").toInt() >= 50);
    QVERIFY(timer->property("running").toBool());

    app_.window()->hide();
    QTRY_VERIFY(!timer->property("running").toBool());
    row->setProperty("_currentPing", -1);
    QTest::qWait(100);
    QCOMPARE(row->property("_currentPing").toInt(), -1);
    app_.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(app_.window()));
    app_.window()->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(app_.window()));
    QTRY_VERIFY(timer->property("running").toBool());
    QTRY_VERIFY(row->property("_currentPing").toInt() >= 50);
    simulator->setPeriod(PingSimulator::kDefaultPeriodMs);
  }

  // F5 and Ctrl+R reload the list from the backend; a reload that fails while servers are shown
  // keeps them and says so.
  void reloadKeysRefreshAndAFailureIsTold() {
    app_.devserver().setServers(catalogue());
    if (router().location() != QStringLiteral("/main/servers")) openServerList();
    QTRY_VERIFY(visibleItem("serverList"));
    QTRY_VERIFY(serverRow(3) != nullptr);
    QTRY_VERIFY(!servers().isForcedLoadRunning());
    QSignalSpy finished(&servers(), &ServersProvider::loadFinished);
    const int before = app_.devserver().requestCount(kServersPath);
    QTest::keyClick(app_.window(), Qt::Key_F5);
    QTRY_COMPARE(finished.size(), 1);
    QTest::keyClick(app_.window(), Qt::Key_R, Qt::ControlModifier);
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(app_.devserver().requestCount(kServersPath), before + 2);
    QCOMPARE(servers().loadingStateName(), QStringLiteral("loaded"));

    Localization* i18n = Localization::create(nullptr, nullptr);
    for (const char* tag : {"en-US", "ar-AE"}) {
      setLanguage(tag);
      app_.devserver().setFault(kServersPath, devserver::Fault{500, 0, false, false, 1});
      finished.clear();
      QTest::keyClick(app_.window(), Qt::Key_F5);
      QTRY_COMPARE(finished.size(), 1);
      QCOMPARE(servers().loadingStateName(), QStringLiteral("error"));
      // Notices of earlier steps may still be queued before it.
      QTRY_COMPARE_WITH_TIMEOUT(find("noticeHost")->property("current").toString(),
                                i18n->text(QStringLiteral("servers_refresh_failed")), 15000);
      QVERIFY(visibleItem("serverList"));
      QCOMPARE(servers().servers().size(), 4);
      app_.settleAndSave(QStringLiteral("servers_refresh_failed_") +
                         QString::fromLatin1(tag).left(2));
    }
    setLanguage("en-US");
  }

  // Spaces alone send nothing, by button or by enter; Escape closes the sheet and drops its text.
  void addCountrySheetIgnoresBlankText() {
    if (router().location() != QStringLiteral("/main/servers")) openServerList();
    QTRY_VERIFY(visibleItem("addCountryButton"));
    QVERIFY(tabTo("addCountryButton"));
    QTest::keyClick(app_.window(), Qt::Key_Return);
    QTRY_VERIFY(openSheet("addCountrySheet"));
    QQuickItem* field = find("countryField");
    QVERIFY(field);
    auto* input = app_.findItem(field, "input");
    QTRY_COMPARE(app_.window()->activeFocusItem(), input);

    type(QStringLiteral("   "));
    QCOMPARE(field->property("text").toString(), QStringLiteral("   "));
    QQuickItem* submit = find("submitButton");
    QVERIFY(!submit->property("interactive").toBool());
    QTest::keyClick(app_.window(), Qt::Key_Return);
    app_.tap(submit);
    QTest::qWait(300);
    QVERIFY(!servers().isRequestingCountry());
    QCOMPARE(app_.devserver().requestCount(kCountryPath), 0);

    QTest::keyClick(app_.window(), Qt::Key_Escape);
    QTRY_VERIFY(!sheetShown("addCountrySheet"));
    // The sheet took the Escape: the list is still there.
    QCOMPARE(router().location(), QStringLiteral("/main/servers"));
    app_.tap(visibleItem("addCountryButton"));
    QTRY_VERIFY(openSheet("addCountrySheet"));
    QCOMPARE(find("countryField")->property("text").toString(), QString());
    QTest::keyClick(app_.window(), Qt::Key_Escape);
    QTRY_VERIFY(!sheetShown("addCountrySheet"));
  }

  // A refused request keeps the sheet and the text and says so; an accepted one opens the
  // thank-you sheet, and closing that closes both.
  void addCountryRequestFailsThenSucceeds() {
    if (router().location() != QStringLiteral("/main/servers")) openServerList();
    app_.tap(visibleItem("addCountryButton"));
    QTRY_VERIFY(openSheet("addCountrySheet"));
    type(QStringLiteral("  Portugal "));
    QQuickItem* submit = find("submitButton");
    QVERIFY(submit->property("interactive").toBool());
    app_.settleAndSave("add_country_sheet_en");

    app_.devserver().setFault(kCountryPath, devserver::Fault{500, 300, false, false, 1});
    app_.tap(submit);
    QTRY_VERIFY(servers().isRequestingCountry());
    QVERIFY(submit->property("isLoading").toBool());
    QVERIFY(!submit->property("interactive").toBool());
    QTRY_COMPARE(find("noticeHost")->property("current").toString(),
                 QStringLiteral("Couldn't send your request. Please try again."));
    QVERIFY(openSheet("addCountrySheet"));
    QCOMPARE(find("countryField")->property("text").toString(), QStringLiteral("  Portugal "));
    QVERIFY(!servers().isRequestingCountry());
    QVERIFY(app_.devserver().countryRequests().isEmpty());

    // Enter in the field sends the trimmed name.
    app_.findItem(find("countryField"), "input")->forceActiveFocus();
    QTest::keyClick(app_.window(), Qt::Key_Return);
    QTRY_VERIFY(openSheet("addCountrySuccessSheet"));
    QCOMPARE(app_.devserver().countryRequests(), QStringList{"Portugal"});
    QVERIFY(openSheet("addCountrySheet"));
    QTRY_COMPARE(app_.window()->activeFocusItem(), find("successButton"));
    app_.settleAndSave("add_country_success_en");

    QTest::keyClick(app_.window(), Qt::Key_Space);
    QTRY_VERIFY(!sheetShown("addCountrySuccessSheet"));
    QTRY_VERIFY(!sheetShown("addCountrySheet"));
    QCOMPARE(router().location(), QStringLiteral("/main/servers"));
  }

  void arabicSheetsAreMirrored() {
    setLanguage("ar-AE");
    if (router().location() != QStringLiteral("/main/servers")) openServerList();
    app_.tap(visibleItem("addCountryButton"));
    QTRY_VERIFY(openSheet("addCountrySheet"));
    type(QStringLiteral("Portugal"));
    // The close button sits at the end: the left in right-to-left.
    QQuickItem* close = find("addCountryCloseButton");
    QVERIFY(close->mapToScene(QPointF()).x() < app_.window()->width() / 2);
    app_.settleAndSave("add_country_sheet_ar");

    app_.tap(find("submitButton"));
    QTRY_VERIFY(openSheet("addCountrySuccessSheet"));
    app_.settleAndSave("add_country_success_ar");
    app_.tap(find("successButton"));
    QTRY_VERIFY(!sheetShown("addCountrySheet"));
    setLanguage("en-US");
  }

  // A short window never puts the submit button below its edge: the sheet scrolls, and brings the
  // button into sight when Tab reaches it.
  void shortWindowScrollsTheSheet_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("en") << "en-US";
    QTest::newRow("ar") << "ar-AE";
  }
  void shortWindowScrollsTheSheet() {
    QFETCH(QString, locale);
    setLanguage(locale.toLatin1().constData());
    if (router().location() != QStringLiteral("/main/servers")) openServerList();
    // The pictures are for the sheet: earlier steps' notices are let go first.
    QTRY_VERIFY_WITH_TIMEOUT(!find("noticeHost")->property("showing").toBool(), 15000);
    const QSize size = app_.window()->size();
    app_.window()->resize(390, 220);
    QTRY_COMPARE(app_.window()->height(), 220);
    app_.tap(visibleItem("addCountryButton"));
    QTRY_VERIFY(openSheet("addCountrySheet"));
    QObject* sheet = openSheet("addCountrySheet");
    QTRY_COMPARE(sheet->property("y").toReal() + sheet->property("height").toReal(), 220.0);
    type(QStringLiteral("Portugal"));
    app_.settleAndSave(QStringLiteral("add_country_sheet_short_") + locale.left(2));

    QQuickItem* submit = find("submitButton");
    const auto bottom = [&] { return submit->mapToScene(QPointF(0, submit->height())).y(); };
    QVERIFY(bottom() > 220);
    QTest::keyClick(app_.window(), Qt::Key_Tab);
    QTRY_VERIFY(submit->hasActiveFocus());
    QTRY_VERIFY(bottom() <= 220);
    QVERIFY(submit->mapToScene(QPointF()).y() >= sheet->property("y").toReal());
    app_.settleAndSave(QStringLiteral("add_country_sheet_short_button_") + locale.left(2));

    QTest::keyClick(app_.window(), Qt::Key_Escape);
    QTRY_VERIFY(!sheetShown("addCountrySheet"));
    app_.window()->resize(size);
    setLanguage("en-US");
  }
};

QTEST_MAIN(TestServerListScreen)
#include "tst_server_list_screen.moc"
