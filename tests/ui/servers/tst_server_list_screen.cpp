// Starts the real app against the devserver in process, signs a user in and drives the server
// list: its placeholders, error view and retry, forced refreshes, choosing a server, the latency
// icons and the add-country sheets, with screenshots in English and Arabic.
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "core/platform/localization.h"
#include "core/providers/servers_provider.h"
#include "core/providers/user_provider.h"
#include "core/providers/vpn_provider.h"
#include "core/utils/ping_simulator.h"
#include "core/utils/service_registry.h"
#include "dev_server.h"
#include "fake_secure_store.h"
#include "router/app_router.h"
#include "task_runner.h"
#include "tavrin/build_config.h"
#include "tavrin/engine/embedding.h"

using namespace tavrin;
using namespace tavrin::engine;

namespace {

const QString kServersPath = QStringLiteral("/backend/vpn-servers");
const QString kCountryPath = QStringLiteral("/backend/users/server/country-request");

}  // namespace

class TestServerListScreen : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir config_;
  std::unique_ptr<devserver::DevServer> devserver_;
  std::unique_ptr<ViewController> controller_;
  std::unique_ptr<test::FakeSecureStore> secureStore_;
  QQuickWindow* window_ = nullptr;

  // List rows have no QObject parent: items are looked up along the visual tree.
  static QQuickItem* findItem(QQuickItem* root, const QString& name) {
    for (QQuickItem* child : root->childItems()) {
      if (child->objectName() == name) return child;
      if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
  }

  template <typename T = QQuickItem>
  T* find(const QString& name) const {
    if constexpr (std::is_same_v<T, QQuickItem>) {
      return findItem(window_->contentItem(), name);
    } else {
      return window_->contentItem()->findChild<T*>(name);
    }
  }

  QQuickItem* visibleItem(const QString& name) const {
    QQuickItem* item = find(name);
    return item && item->isVisible() ? item : nullptr;
  }

  AppRouter& router() const { return *ServiceRegistry::instance().get<AppRouter>(); }
  ServersProvider& servers() const { return *ServersProvider::create(nullptr, nullptr); }
  VpnProvider& vpn() const { return *VpnProvider::create(nullptr, nullptr); }

  PingSimulator* pingSimulator() const {
    QQmlEngine* engine = qmlEngine(find("routerView"));
    const int type = qmlTypeId("Tavrin.Ui", 1, 0, "PingSimulator");
    return engine->singletonInstance<PingSimulator*>(type);
  }

  QJsonArray catalogue() const {
    const QString base = devserver_->baseUrl();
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

  // Waits for the page transition, the sheets and the images, then saves the frame.
  void settleAndSave(const QString& name) {
    QTRY_VERIFY(!find("routerView")->property("busy").toBool());
    QTest::qWait(400);  // sheet transitions and flag images
    const QImage frame = window_->grabWindow();
    QVERIFY(!frame.isNull());
    QVERIFY(frame.save(QStringLiteral(SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
  }

  void tap(QQuickItem* item) {
    QVERIFY(item);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window_, Qt::LeftButton, {}, centre.toPoint());
  }

  // Tabs forward until `name` holds the keyboard focus.
  bool tabTo(const QString& name) {
    for (int i = 0; i < 30; ++i) {
      QQuickItem* focused = window_->activeFocusItem();
      if (focused && focused->objectName() == name) return true;
      QTest::keyClick(window_, Qt::Key_Tab);
    }
    return false;
  }

  void type(const QString& text) {
    for (const QChar c : text) QTest::keyClick(window_, c.toLatin1());
  }

  void setLanguage(const char* tag) {
    Localization* i18n = Localization::create(nullptr, nullptr);
    QVERIFY(test::runTask(i18n->setLocale(AppLocale::fromTag(QString::fromLatin1(tag)))));
  }

  // The sheet object (a Popup, not an item) while it exists and is open.
  QObject* openSheet(const char* name) const {
    QObject* sheet = window_->contentItem()->findChild<QObject*>(QString::fromLatin1(name));
    return sheet && sheet->property("opened").toBool() ? sheet : nullptr;
  }

  // Open or still on its way out.
  bool sheetShown(const char* name) const {
    QObject* sheet = window_->contentItem()->findChild<QObject*>(QString::fromLatin1(name));
    return sheet && sheet->property("visible").toBool();
  }

  QQuickItem* serverRow(int index) const {
    return find(QStringLiteral("serverItem_%1").arg(index));
  }

 private slots:
  void initTestCase() {
    const QUrl backend(QString::fromUtf8(build_config::kBackendBaseUrl));
    if (backend.host() != QStringLiteral("127.0.0.1")) {
      QSKIP("this build's backend is not the devserver");
    }
    // The build's backend port is fixed; another test of the kind may hold it for a while.
    devserver_ = std::make_unique<devserver::DevServer>();
    QDeadlineTimer deadline(std::chrono::minutes(3));
    while (devserver_->listenOnLoopback(static_cast<quint16>(backend.port())) == 0 &&
           !deadline.hasExpired()) {
      QTest::qWait(500);
    }
    QVERIFY2(!devserver_->serverPorts().isEmpty(), "the devserver's port stayed taken");
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    qputenv("LANG", "en_US.UTF-8");
    QDir().mkpath(SCREENSHOT_DIR);
    EngineProject project = EngineProject::FromRoot(DATA_DIR, {});
    std::string error;
    controller_ = CreateViewController(390, 844, CreateEngine(project, &error), &error);
    QVERIFY2(controller_, error.c_str());
    // The sign-in keeps its tokens in the secure store.
    secureStore_ = std::make_unique<test::FakeSecureStore>(controller_->engine()->messenger());
    window_ = static_cast<QQuickWindow*>(controller_->view()->NativeWindow());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
    // The keyboard tests need the window active.
    window_->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window_));
    QTRY_VERIFY(find("routerView") != nullptr);
    QQmlEngine* engine = qmlEngine(find("routerView"));
    engine->setOutputWarningsToStandardError(true);
    connect(engine, &QQmlEngine::warnings, this, [](const QList<QQmlError>& errors) {
      for (const auto& e : errors) qWarning().noquote() << e.toString();
    });

    // Past the splash, whose own navigation would otherwise follow later.
    QTRY_VERIFY_WITH_TIMEOUT(router().stackPaths() != QStringList{"/"}, 5000);

    // The list lives under "/main", which needs a signed-in user.
    UserProvider* user = UserProvider::create(nullptr, nullptr);
    const QString email = QStringLiteral("servers@tavrin.test");
    QSignalSpy codeSent(user, &UserProvider::loginWithEmailFinished);
    QSignalSpy verified(user, &UserProvider::verifyCodeFinished);
    user->startLoginWithEmail(email);
    QTRY_COMPARE(codeSent.size(), 1);
    QVERIFY(codeSent.first().first().toBool());
    user->startVerifyCode(devserver_->options().fixedEmailCode, QStringLiteral("LINUX"), email);
    QTRY_COMPARE(verified.size(), 1);
    QVERIFY(verified.first().first().toBool());
    QVERIFY(user->isAuthorized());
    // Signed in once the user's record is in.
    QTRY_VERIFY(!user->userData().isNull());
  }

  void cleanupTestCase() {
    secureStore_.reset();
    controller_.reset();
  }

  // The first opening finds no servers anywhere: placeholders while the backend is slow, the
  // error view for an empty catalogue, and the list after a retry.
  void placeholdersThenErrorViewThenRetry() {
    devserver_->setServers({});
    devserver_->setFault(kServersPath, devserver::Fault{0, 3000, false, false, 1});
    const int first = devserver_->requestCount(kServersPath);
    // The provider starts its own first load when it is built; the screen's load then waits
    // for it.
    QSignalSpy finished(&servers(), &ServersProvider::loadFinished);
    openServerList();
    QTRY_VERIFY(visibleItem("serversSkeleton"));
    QCOMPARE(servers().loadingStateName(), QStringLiteral("loading"));
    QTRY_COMPARE(devserver_->requestCount(kServersPath), first + 1);
    settleAndSave("servers_skeleton_en");

    // A refresh while that load runs is forced and goes out at once; the keyboard reaches the
    // button.
    QVERIFY(tabTo("refreshButton"));
    QTest::keyClick(window_, Qt::Key_Space);
    QTRY_COMPARE(devserver_->requestCount(kServersPath), first + 2);
    QTRY_COMPARE(finished.size(), 2);

    // An empty catalogue is an error, and with no servers in hand the error view shows.
    QCOMPARE(servers().loadingStateName(), QStringLiteral("error"));
    QVERIFY(servers().servers().isEmpty());
    QTRY_VERIFY(visibleItem("serversError"));
    settleAndSave("servers_error_en");

    // Arabic: the same two views, mirrored.
    setLanguage("ar-AE");
    devserver_->setFault(kServersPath, devserver::Fault{0, 1000, false, false, 1});
    finished.clear();
    tap(visibleItem("retryButton"));
    QTRY_VERIFY(visibleItem("serversSkeleton"));
    QVERIFY(find("refreshButton")->mapToScene(QPointF()).x() < window_->width() / 2);
    settleAndSave("servers_skeleton_ar");
    QTRY_COMPARE(finished.size(), 1);
    QTRY_VERIFY(visibleItem("serversError"));
    settleAndSave("servers_error_ar");
    setLanguage("en-US");

    // Retry reloads from the backend.
    devserver_->setServers(catalogue());
    const int before = devserver_->requestCount(kServersPath);
    finished.clear();
    QVERIFY(tabTo("retryButton"));
    QTest::keyClick(window_, Qt::Key_Return);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(devserver_->requestCount(kServersPath), before + 1);
    QCOMPARE(servers().loadingStateName(), QStringLiteral("loaded"));
    QTRY_VERIFY(visibleItem("serverList"));
    QTRY_VERIFY(serverRow(3) != nullptr);
    QCOMPARE(findItem(serverRow(0), "serverName")->property("text").toString(),
             QStringLiteral("Frankfurt"));
    QCOMPARE(findItem(serverRow(3), "serverCountry")->property("text").toString(),
             QStringLiteral("Japan"));
  }

  // A pull runs a forced refresh even while the screen's own load is still out, and the
  // indicator stays until a load has finished.
  void pullingWhileLoadingStillForcesARefresh() {
    devserver_->setServers(catalogue());
    devserver_->setFault(kServersPath, devserver::Fault{0, 1500, false, false, 2});
    const int before = devserver_->requestCount(kServersPath);
    QSignalSpy finished(&servers(), &ServersProvider::loadFinished);
    openServerList();
    QTRY_VERIFY(visibleItem("serverList"));
    QTRY_COMPARE(devserver_->requestCount(kServersPath), before + 1);
    QCOMPARE(servers().loadingStateName(), QStringLiteral("refreshing"));

    QQuickItem* list = find("serverListView");
    QVERIFY(list);
    QQuickItem* indicator = find("refreshIndicator");
    QVERIFY(!indicator->isVisible());
    QPoint point = list->mapToScene(QPointF(list->width() / 2, 120)).toPoint();
    QTest::mousePress(window_, Qt::LeftButton, {}, point);
    for (int step = 0; step < 20; ++step) {
      point.ry() += 15;
      QTest::mouseMove(window_, point, 16);
    }
    QVERIFY(indicator->isVisible());
    QTest::mouseRelease(window_, Qt::LeftButton, {}, point, 16);
    QVERIFY(find("serverList")->property("refreshing").toBool());
    QTRY_COMPARE(devserver_->requestCount(kServersPath), before + 2);
    QVERIFY(indicator->isVisible());
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(!find("serverList")->property("refreshing").toBool());
    QTRY_VERIFY(!indicator->isVisible());
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(servers().loadingStateName(), QStringLiteral("loaded"));
  }

  // The selected server's row carries the check mark and the light green background; tapping it
  // keeps the list, tapping another selects that one and returns at once.
  void tappingRowsSelectsAndReturns() {
    devserver_->setServers(catalogue());
    const auto frankfurt = servers().serverById(1);
    QVERIFY(frankfurt.has_value());
    vpn().setServer(*frankfurt);
    openServerList();
    QTRY_VERIFY(serverRow(1) != nullptr);
    QQuickItem* selected = serverRow(0);
    QQuickItem* other = serverRow(1);
    QVERIFY(selected->property("selected").toBool());
    QVERIFY(findItem(selected, "checkMark")->isVisible());
    QVERIFY(!findItem(selected, "availability")->isVisible());
    QCOMPARE(selected->property("color").value<QColor>(), QColor::fromRgba(0xFFE6F1DB));
    QVERIFY(!other->property("selected").toBool());
    QVERIFY(findItem(other, "availability")->isVisible());
    QCOMPARE(other->property("color").value<QColor>(), QColor(Qt::white));
    settleAndSave("servers_list_en");

    tap(selected);
    QTest::qWait(300);
    QCOMPARE(router().stackPaths(), (QStringList{"/main", "/main/servers"}));
    QCOMPARE(vpn().server()->id, 1);

    tap(other);
    QTRY_COMPARE(router().stackPaths(), QStringList{"/main"});
    QTRY_COMPARE(vpn().server()->id, 2);

    // Arabic, with the newly selected server.
    setLanguage("ar-AE");
    openServerList();
    QTRY_VERIFY(serverRow(1) != nullptr && serverRow(1)->property("selected").toBool());
    // The flag leads the row: at the right in right-to-left.
    QQuickItem* name = findItem(serverRow(1), "serverName");
    QVERIFY(name->mapToScene(QPointF(name->width(), 0)).x() > window_->width() / 2);
    settleAndSave("servers_list_ar");
    setLanguage("en-US");

    // The rows are reached with Tab and chosen with Enter as with a tap.
    QVERIFY(tabTo("serverItem_2"));
    QTest::keyClick(window_, Qt::Key_Return);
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
    QQuickItem* indicator = findItem(row, "availability");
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

    window_->hide();
    QTRY_VERIFY(!timer->property("running").toBool());
    row->setProperty("_currentPing", -1);
    QTest::qWait(100);
    QCOMPARE(row->property("_currentPing").toInt(), -1);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
    window_->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window_));
    QTRY_VERIFY(timer->property("running").toBool());
    QTRY_VERIFY(row->property("_currentPing").toInt() >= 50);
    simulator->setPeriod(PingSimulator::kDefaultPeriodMs);
  }

  // Spaces alone send nothing, by button or by enter; Escape closes the sheet and drops its text.
  void addCountrySheetIgnoresBlankText() {
    if (router().location() != QStringLiteral("/main/servers")) openServerList();
    QTRY_VERIFY(visibleItem("addCountryButton"));
    QVERIFY(tabTo("addCountryButton"));
    QTest::keyClick(window_, Qt::Key_Return);
    QTRY_VERIFY(openSheet("addCountrySheet"));
    QQuickItem* field = find("countryField");
    QVERIFY(field);
    auto* input = findItem(field, "input");
    QTRY_COMPARE(window_->activeFocusItem(), input);

    type(QStringLiteral("   "));
    QCOMPARE(field->property("text").toString(), QStringLiteral("   "));
    QQuickItem* submit = find("submitButton");
    QVERIFY(!submit->property("interactive").toBool());
    QTest::keyClick(window_, Qt::Key_Return);
    tap(submit);
    QTest::qWait(300);
    QVERIFY(!servers().isRequestingCountry());
    QCOMPARE(devserver_->requestCount(kCountryPath), 0);

    QTest::keyClick(window_, Qt::Key_Escape);
    QTRY_VERIFY(!sheetShown("addCountrySheet"));
    tap(visibleItem("addCountryButton"));
    QTRY_VERIFY(openSheet("addCountrySheet"));
    QCOMPARE(find("countryField")->property("text").toString(), QString());
    QTest::keyClick(window_, Qt::Key_Escape);
    QTRY_VERIFY(!sheetShown("addCountrySheet"));
  }

  // A refused request keeps the sheet and the text and says so; an accepted one opens the
  // thank-you sheet, and closing that closes both.
  void addCountryRequestFailsThenSucceeds() {
    if (router().location() != QStringLiteral("/main/servers")) openServerList();
    tap(visibleItem("addCountryButton"));
    QTRY_VERIFY(openSheet("addCountrySheet"));
    type(QStringLiteral("  Portugal "));
    QQuickItem* submit = find("submitButton");
    QVERIFY(submit->property("interactive").toBool());
    settleAndSave("add_country_sheet_en");

    devserver_->setFault(kCountryPath, devserver::Fault{500, 300, false, false, 1});
    tap(submit);
    QTRY_VERIFY(servers().isRequestingCountry());
    QVERIFY(submit->property("isLoading").toBool());
    QVERIFY(!submit->property("interactive").toBool());
    QTRY_COMPARE(find("noticeHost")->property("current").toString(),
                 QStringLiteral("Couldn't send your request. Please try again."));
    QVERIFY(openSheet("addCountrySheet"));
    QCOMPARE(find("countryField")->property("text").toString(), QStringLiteral("  Portugal "));
    QVERIFY(!servers().isRequestingCountry());
    QVERIFY(devserver_->countryRequests().isEmpty());

    // Enter in the field sends the trimmed name.
    findItem(find("countryField"), "input")->forceActiveFocus();
    QTest::keyClick(window_, Qt::Key_Return);
    QTRY_VERIFY(openSheet("addCountrySuccessSheet"));
    QCOMPARE(devserver_->countryRequests(), QStringList{"Portugal"});
    QVERIFY(openSheet("addCountrySheet"));
    QTRY_COMPARE(window_->activeFocusItem(), find("successButton"));
    settleAndSave("add_country_success_en");

    QTest::keyClick(window_, Qt::Key_Space);
    QTRY_VERIFY(!sheetShown("addCountrySuccessSheet"));
    QTRY_VERIFY(!sheetShown("addCountrySheet"));
    QCOMPARE(router().location(), QStringLiteral("/main/servers"));
  }

  void arabicSheetsAreMirrored() {
    setLanguage("ar-AE");
    if (router().location() != QStringLiteral("/main/servers")) openServerList();
    tap(visibleItem("addCountryButton"));
    QTRY_VERIFY(openSheet("addCountrySheet"));
    type(QStringLiteral("Portugal"));
    // The close button sits at the end: the left in right-to-left.
    QQuickItem* close = find("addCountryCloseButton");
    QVERIFY(close->mapToScene(QPointF()).x() < window_->width() / 2);
    settleAndSave("add_country_sheet_ar");

    tap(find("submitButton"));
    QTRY_VERIFY(openSheet("addCountrySuccessSheet"));
    settleAndSave("add_country_success_ar");
    tap(find("successButton"));
    QTRY_VERIFY(!sheetShown("addCountrySheet"));
    setLanguage("en-US");
  }
};

QTEST_MAIN(TestServerListScreen)
#include "tst_server_list_screen.moc"
