// Starts the real app against the in-process devserver and drives the account view, its two
// confirmation dialogs and the forced-update screen: what the profile row shows with and without
// a user, how each way of closing a dialog ends, the links opened through the URL-launcher
// channel, and the banner's shape. Saves screenshots in English and Arabic under the build folder.
#include <QAccessible>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "core/async/spawn.h"
#include "core/platform/application_info.h"
#include "core/platform/localization.h"
#include "core/platform/preferences_store.h"
#include "core/providers/startup_provider.h"
#include "core/providers/user_provider.h"
#include "core/utils/service_registry.h"
#include "dev_server.h"
#include "linux/start_at_login.h"
#include "router/app_router.h"
#include "running_app.h"
#include "task_runner.h"
#include "tavrin/build_config.h"
#include "url_launcher_recorder.h"

using namespace tavrin;

namespace {

constexpr const char* kEmail = "ann@tavrin.test";

}  // namespace

class TestAccountView : public QObject {
  Q_OBJECT

 private:
  test::RunningApp app_;
  std::unique_ptr<test::UrlLauncherRecorder> launcher_;
  QQmlEngine* engine_ = nullptr;
  // What a test put on top of the app; removed after each test.
  std::vector<std::unique_ptr<QQuickItem>> loaded_;

  AppRouter& router() const { return app_.router(); }
  UserProvider& users() const { return *UserProvider::create(nullptr, nullptr); }
  Localization& i18n() const { return *Localization::create(nullptr, nullptr); }

  QQuickItem* find(const char* name) const { return app_.find(name); }
  // Delegates and popups are not always QObject children; earlier tests may leave hidden ones.
  QQuickItem* findVisible(const char* name) const { return app_.findVisible(name); }

  // An item built from QML text (importing QtQuick and Tavrin.Ui), laid over the whole app.
  QQuickItem* load(const QByteArray& qml) {
    QQmlComponent component(engine_);
    component.setData("import QtQuick\nimport Tavrin.Ui\n" + qml,
                      QUrl(QStringLiteral("qrc:/Tavrin/Ui/account_test.qml")));
    // In the window before it completes, as a page of the app would be.
    auto* item = qobject_cast<QQuickItem*>(component.beginCreate(engine_->rootContext()));
    if (item == nullptr) {
      qWarning().noquote() << component.errorString();
      return nullptr;
    }
    // Inside the shell, which mirrors its content for right-to-left languages.
    QQuickItem* shell = find("routedArea");
    item->setParent(shell);
    item->setParentItem(shell);
    item->setZ(100);
    component.completeCreate();
    loaded_.emplace_back(item);
    return item;
  }

  QQuickItem* loadAccountView() {
    return load(
        "Rectangle { anchors.fill: parent; color: \"white\"\n"
        "  AccountView { anchors.fill: parent } }");
  }

  // Posts `body` to the devserver's admin endpoint.
  void admin(const QString& path, const QJsonObject& body) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(app_.devserver().baseUrl() + QStringLiteral("/admin") + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader(devserver::kAdminTokenHeader, app_.devserver().adminToken().toUtf8());
    std::unique_ptr<QNetworkReply> reply(
        network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
  }

  void signIn() {
    if (!users().isAuthorized()) app_.signIn(QString::fromLatin1(kEmail));
  }

  QString backendPath(const char* path) const {
    return QUrl(QString::fromUtf8(build_config::kBackendBaseUrl)).path() + QLatin1String(path);
  }

  bool dialogOpen(const char* name) const { return findVisible(name) != nullptr; }

 private slots:
  void initTestCase() {
    // The host's plugins are not loaded here: links end in the recorder.
    const bool started = app_.start([this](engine::BinaryMessenger* messenger) {
      launcher_ = std::make_unique<test::UrlLauncherRecorder>(messenger);
      // The host's own handler: the entry lands in the rig's configuration folder.
      host::RegisterStartAtLoginChannel(messenger);
    });
    if (!started) return;
    engine_ = app_.qmlEngine();
  }

  void cleanup() {
    loaded_.clear();
    if (app_.window()) app_.devserver().clearFaults();
  }

  void cleanupTestCase() {
    loaded_.clear();
    // The channel's handler goes first: the engine's messenger goes with the app.
    launcher_.reset();
    app_.stop();
  }

  // Without a user: the placeholder picture and two shimmering bars; the version line only once
  // the application information has been read.
  void withoutUserTheProfileRowIsAPlaceholder() {
    QVERIFY(!users().isAuthorized());
    QQuickItem* view = loadAccountView();
    QVERIFY(view);
    QQuickItem* version = find("versionText");
    QVERIFY(version);
    QVERIFY(!version->isVisible());

    QVERIFY(find("avatarPlaceholder")->isVisible());
    QVERIFY(!find("profilePhotoShown")->isVisible());
    QVERIFY(!find("profilePhoto")->isVisible());
    QVERIFY(!find("details")->isVisible());
    QVERIFY(find("placeholderBars")->isVisible());
    const auto bars = find("placeholderBars")->findChildren<QQuickItem*>("placeholderBar");
    QCOMPARE(bars.size(), 2);
    QCOMPARE(bars[0]->width(), 200.0);
    QCOMPARE(bars[1]->width(), 100.0);
    // One under the other, 14 apart, and the row as tall as both.
    QCOMPARE(bars[1]->y(), bars[0]->height() + 14);
    QCOMPARE(find("placeholderBars")->height(), bars[1]->y() + bars[1]->height());

    QTRY_VERIFY(version->isVisible());
    app_.settleAndSave("account_view_signed_out_en");
    QCOMPARE(version->property("text").toString(),
             QStringLiteral("v") + QString::fromUtf8(build_config::kAppVersion) +
                 QStringLiteral(" (") + QString::fromUtf8(build_config::kBuildNumber) +
                 QStringLiteral(")"));
  }

  void profilePicture_data() {
    QTest::addColumn<QString>("photo");
    QTest::addColumn<bool>("showsPhoto");
    QTest::newRow("none") << QString() << false;
    QTest::newRow("cannot be loaded")
        << app_.devserver().baseUrl() + QStringLiteral("/no-such-picture.png") << false;
    QTest::newRow("loads") << QUrl::fromLocalFile(QStringLiteral(DATA_DIR
                                                                 "/app_assets/assets/images/"
                                                                 "banner.png"))
                                  .toString()
                           << true;
  }

  // The picture comes through the image cache; the placeholder stands in for any other case.
  void profilePicture() {
    QFETCH(QString, photo);
    QFETCH(bool, showsPhoto);
    QQuickItem* row = load(
        "ProfileMenuItem { width: 358; user: ({ email: \"ann@tavrin.test\", "
        "displayName: \"Ann Lee\", photo: " +
        (photo.isEmpty() ? QByteArray("null") : "\"" + photo.toUtf8() + "\"") + " }) }");
    QVERIFY(row);
    QQuickItem* remote = row->findChild<QQuickItem*>("profilePhoto");
    QQuickItem* placeholder = row->findChild<QQuickItem*>("avatarPlaceholder");
    if (!photo.isEmpty()) {
      const int settled = showsPhoto ? 1 /* Ready */ : 3 /* Error */;
      QTRY_COMPARE(remote->property("status").toInt(), settled);
    }
    // Masked to a circle where the renderer can; as it is under the software renderer.
    QCOMPARE(row->findChild<QQuickItem*>("profilePhotoShown")->isVisible() || remote->isVisible(),
             showsPhoto);
    QCOMPARE(placeholder->isVisible(), !showsPhoto);
    QCOMPARE(row->findChild<QQuickItem*>("displayName")->property("text").toString(),
             QStringLiteral("Ann Lee"));
    QVERIFY(!row->findChild<QQuickItem*>("placeholderBars")->isVisible());
  }

  // A user without names shows the fallback name; opening the view refreshes the record.
  void signedInUserWithoutNames() {
    signIn();
    const int fetchesBefore = app_.devserver().requestCount(backendPath("/users/current"));
    QVERIFY(loadAccountView());
    QTRY_VERIFY(app_.devserver().requestCount(backendPath("/users/current")) > fetchesBefore);
    QQuickItem* name = findVisible("displayName");
    QVERIFY(name);
    QCOMPARE(name->property("text").toString(), i18n().text("user_display_name_fallback"));
    QVERIFY(name->property("text").toString() != QStringLiteral("user_display_name_fallback"));
    QCOMPARE(findVisible("email")->property("text").toString(), QString::fromLatin1(kEmail));
    QVERIFY(!find("placeholderBars")->isVisible());
    app_.settleAndSave("account_view_en");
  }

  void dismissingTheLogoutDialogKeepsTheUser_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << "close";
    QTest::newRow("escape") << "escape";
    QTest::newRow("tap beside") << "beside";
    QTest::newRow("stay") << "stay";
  }

  void dismissingTheLogoutDialogKeepsTheUser() {
    QFETCH(QString, how);
    signIn();
    QVERIFY(loadAccountView());
    app_.tap("logoutRow");
    QTRY_VERIFY(dialogOpen("logoutDialog"));
    QQuickItem* dialog = findVisible("logoutDialog");
    // The dialog has the keyboard: the stay button is focused.
    QTRY_VERIFY(findVisible("logoutStayButton")->hasActiveFocus());
    if (how == QLatin1String("close")) {
      app_.tap("dialogCloseButton");
    } else if (how == QLatin1String("escape")) {
      QTest::keyClick(app_.window(), Qt::Key_Escape);
    } else if (how == QLatin1String("beside")) {
      const QPointF top = dialog->mapToScene(QPointF(dialog->width() / 2, 0));
      app_.tapAt(QPointF(top.x(), top.y() / 2));
    } else {
      app_.tap("logoutStayButton");
    }
    QTRY_VERIFY(!dialogOpen("logoutDialog"));
    QTest::qWait(200);  // a sign-out, if one had started, would have reached the devserver
    QVERIFY(users().isAuthorized());
    QCOMPARE(app_.devserver().requestCount(backendPath("/users/logout")), 0);
  }

  void contactAndBannerOpenTheirLinks() {
    QVERIFY(loadAccountView());
    launcher_->opened.clear();
    app_.tap("contactUsRow");
    QTRY_COMPARE(launcher_->opened, QStringList{QStringLiteral("mailto:") +
                                                QString::fromUtf8(build_config::kSupportEmail)});
    app_.tap("bannerBox");
    QTRY_COMPARE(launcher_->opened.size(), 2);
    QCOMPARE(QUrl(launcher_->opened[1]), QUrl(QString::fromUtf8(build_config::kPromoUrl)));
  }

  void bannerKeepsItsShape_data() {
    QTest::addColumn<qreal>("width");
    QTest::addColumn<qreal>("heightLimit");
    QTest::addColumn<qreal>("expectedHeight");
    const qreal ratio = 358.0 / 136.0;
    QTest::newRow("design width") << 358.0 << 136.0 << 136.0;
    QTest::newRow("narrow") << 200.0 << 136.0 << 200.0 / ratio;
    QTest::newRow("wide: never over 136") << 1000.0 << 400.0 << 136.0;
    QTest::newRow("short space") << 358.0 << 50.0 << 50.0;
    QTest::newRow("no space") << 0.0 << 136.0 << 0.0;
  }

  // The window is the design frame here, so design units are pixels.
  void bannerKeepsItsShape() {
    QFETCH(qreal, width);
    QFETCH(qreal, heightLimit);
    QFETCH(qreal, expectedHeight);
    QQuickItem* banner = load("AccountBanner { width: " + QByteArray::number(width) +
                              "; height: " + QByteArray::number(heightLimit) + " }");
    QVERIFY(banner);
    QQuickItem* box = banner->findChild<QQuickItem*>("bannerBox");
    QTRY_COMPARE(banner->findChild<QQuickItem*>("bannerPicture")->property("status").toInt(),
                 1 /* Ready */);
    QVERIFY(qAbs(box->height() - expectedHeight) < 0.01);
    QVERIFY(qAbs(box->width() - expectedHeight * 358.0 / 136.0) < 0.01);
    // Centred in the space it was given, to the pixel.
    QVERIFY(qAbs(box->x() * 2 + box->width() - width) <= 1);
    QVERIFY(qAbs(box->y() * 2 + box->height() - heightLimit) <= 1);
  }

  // In a narrow window the banner shrinks with the width and keeps its proportions.
  void bannerInANarrowWindow() {
    app_.window()->resize(300, 844);
    QVERIFY(loadAccountView());
    QQuickItem* box = nullptr;
    QTRY_VERIFY((box = findVisible("bannerBox")) != nullptr && box->width() < 300);
    QVERIFY(box->height() < 136);
    QVERIFY(qAbs(box->width() / box->height() - 358.0 / 136.0) < 0.01);
    app_.settleAndSave("account_view_narrow_en");
    app_.window()->resize(390, 844);
    QTRY_COMPARE(find("routedArea")->width(), 390.0);
  }

  void forceUpdateScreenRefusesBackAndOpensTheStore() {
    // The screen inside a page that counts the keys reaching it: a back binding of the shell
    // would see exactly these.
    QQuickItem* page = load(
        "FocusScope { anchors.fill: parent; property int keys: 0\n"
        "  Keys.onPressed: (event) => { if (event.key !== Qt.Key_Alt) keys++ }\n"
        "  ForceUpdateScreen { objectName: \"screen\"; anchors.fill: parent } }");
    QVERIFY(page);
    QQuickItem* screen = page->findChild<QQuickItem*>("screen");
    screen->forceActiveFocus();
    QVERIFY(screen->hasActiveFocus());
    const QStringList stack = router().stackPaths();
    QTest::keyClick(app_.window(), Qt::Key_Escape);
    QTest::keyClick(app_.window(), Qt::Key_Back);
    QTest::keyClick(app_.window(), Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(page->property("keys").toInt(), 0);
    QTest::keyClick(app_.window(), Qt::Key_A);  // any other key goes on up
    QCOMPARE(page->property("keys").toInt(), 1);
    QCOMPARE(router().stackPaths(), stack);
    QVERIFY(screen->isVisible());
    app_.settleAndSave("force_update_en");

    launcher_->opened.clear();
    app_.tap("updateButton");
    QTRY_COMPARE(launcher_->opened.size(), 1);
    QCOMPARE(QUrl(launcher_->opened[0]),
             QUrl(QString::fromUtf8(build_config::kStoreListingBaseUrl) + QStringLiteral("?id=") +
                  QString::fromUtf8(build_config::kStoreIdentifier)));
  }

  void dialogScreenshots() {
    signIn();
    QVERIFY(loadAccountView());
    app_.tap("logoutRow");
    QTRY_VERIFY(dialogOpen("logoutDialog"));
    app_.settleAndSave("logout_dialog_en");
    // A screen reader announces the dialog by its title; Tab moves among its own controls.
    QQuickItem* dialog = findVisible("logoutDialog");
    QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(dialog);
    QCOMPARE(frame->role(), QAccessible::Dialog);
    QCOMPARE(frame->text(QAccessible::Name), i18n().text("logout_dialog_title"));
    for (int i = 0; i < 3; ++i) {
      QTest::keyClick(app_.window(), Qt::Key_Tab);
      QVERIFY(dialog->isAncestorOf(app_.window()->activeFocusItem()));
    }
    QTest::keyClick(app_.window(), Qt::Key_Escape);
    QTRY_VERIFY(!dialogOpen("logoutDialog"));
    app_.tap("deleteAccountRow");
    QTRY_VERIFY(dialogOpen("deleteAccountDialog"));
    app_.settleAndSave("delete_account_dialog_en");
    QTest::keyClick(app_.window(), Qt::Key_Escape);
    QTRY_VERIFY(!dialogOpen("deleteAccountDialog"));
  }

  // The two start-up switches: reached with Tab, flipped with Space or Enter, named for screen
  // readers; the login switch writes and removes the session's entry through the host.
  void startUpSwitchesWorkFromTheKeyboard() {
    signIn();
    QVERIFY(loadAccountView());
    StartupProvider& startup = *StartupProvider::create(nullptr, nullptr);
    const QString entry = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) +
                          QStringLiteral("/autostart/com.tavrinvpn.TavrinVpn.desktop");
    QTRY_VERIFY(findVisible("startAtLoginRow") != nullptr);
    QQuickItem* login = findVisible("startAtLoginRow");
    QAccessibleInterface* loginAccessible = QAccessible::queryAccessibleInterface(login);
    QCOMPARE(loginAccessible->role(), QAccessible::CheckBox);
    QCOMPARE(loginAccessible->text(QAccessible::Name), i18n().text("start_at_login"));
    QVERIFY(!loginAccessible->state().checked);
    QVERIFY(!QFile::exists(entry));

    findVisible("languageRow")->forceActiveFocus();
    QTest::keyClick(app_.window(), Qt::Key_Tab);
    QCOMPARE(app_.window()->activeFocusItem(), login);
    QTest::keyClick(app_.window(), Qt::Key_Space);
    QTRY_VERIFY(QFile::exists(entry));
    QTRY_VERIFY(loginAccessible->state().checked);

    QTest::keyClick(app_.window(), Qt::Key_Tab);
    QCOMPARE(app_.window()->activeFocusItem(), findVisible("connectOnStartRow"));
    QTest::keyClick(app_.window(), Qt::Key_Return);
    QTRY_VERIFY(startup.connectOnStart());
    app_.settleAndSave("account_view_startup_en");

    QTest::keyClick(app_.window(), Qt::Key_Space);
    QTRY_VERIFY(!startup.connectOnStart());
    login->forceActiveFocus();
    QTest::keyClick(app_.window(), Qt::Key_Space);
    QTRY_VERIFY(!QFile::exists(entry));
    QTRY_VERIFY(!startup.startAtLogin());
  }

  // Right-to-left: the arrows point the other way, the close button sits at the top left.
  void arabicIsMirrored() {
    signIn();
    QVERIFY(test::runTask(i18n().setLocale(AppLocale::fromTag("ar-AE"))));
    QVERIFY(i18n().rightToLeft());
    QVERIFY(loadAccountView());
    QTRY_VERIFY(findVisible("versionText") != nullptr);
    // Screen readers hear the row by its translated title.
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(findVisible("languageRow"));
    QVERIFY(row);
    QCOMPARE(row->role(), QAccessible::Button);
    QCOMPARE(row->text(QAccessible::Name), i18n().text("language"));
    QCOMPARE(QAccessible::queryAccessibleInterface(findVisible("connectOnStartRow"))
                 ->text(QAccessible::Name),
             i18n().text("connect_on_start"));
    app_.settleAndSave("account_view_ar");

    app_.tap("logoutRow");
    QTRY_VERIFY(dialogOpen("logoutDialog"));
    QQuickItem* close = findVisible("dialogCloseButton");
    QVERIFY(close->mapToScene(QPointF()).x() < app_.window()->width() / 2);
    app_.settleAndSave("logout_dialog_ar");
    QTest::keyClick(app_.window(), Qt::Key_Escape);
    QTRY_VERIFY(!dialogOpen("logoutDialog"));
    app_.tap("deleteAccountRow");
    QTRY_VERIFY(dialogOpen("deleteAccountDialog"));
    app_.settleAndSave("delete_account_dialog_ar");
    QTest::keyClick(app_.window(), Qt::Key_Escape);
    QTRY_VERIFY(!dialogOpen("deleteAccountDialog"));

    QQuickItem* screen = load("ForceUpdateScreen { anchors.fill: parent }");
    QVERIFY(screen);
    app_.settleAndSave("force_update_ar");
    QVERIFY(test::runTask(i18n().setLocale(AppLocale::fromTag("en-US"))));
  }

  // The delete call fails on the backend: the notice, and the user stays signed in.
  void aFailedDeletionKeepsTheUser() {
    signIn();
    admin(QStringLiteral("/fault"),
          QJsonObject{{"path", backendPath("/users/delete")}, {"status", 500}});
    QVERIFY(loadAccountView());
    app_.tap("deleteAccountRow");
    QTRY_VERIFY(dialogOpen("deleteAccountDialog"));
    QTRY_VERIFY(findVisible("dialogCloseButton")->hasActiveFocus());
    app_.tap("deleteAccountConfirmButton");
    QTRY_VERIFY(!dialogOpen("deleteAccountDialog"));
    QTRY_COMPARE(find("noticeHost")->property("current").toString(),
                 i18n().text("failed_to_delete_account"));
    QCOMPARE(app_.devserver().requestCount(backendPath("/users/delete")), 1);
    QVERIFY(users().isAuthorized());
    QVERIFY(users().user().has_value());
    admin(QStringLiteral("/reset"), {});
  }

  void deletionInProgressShowsItsProgressAndTakesNoSecondPress_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("en") << "en-US";
    QTest::newRow("ar") << "ar-AE";
  }

  // A slow deletion (which fails in the end, so the user stays): the view is covered by the
  // progress indicator, a second press reaches nothing, and the view comes back afterwards.
  void deletionInProgressShowsItsProgressAndTakesNoSecondPress() {
    QFETCH(QString, locale);
    signIn();
    QVERIFY(test::runTask(i18n().setLocale(AppLocale::fromTag(locale))));
    const int deletesBefore = app_.devserver().requestCount(backendPath("/users/delete"));
    admin(QStringLiteral("/fault"),
          QJsonObject{{"path", backendPath("/users/delete")}, {"status", 500}, {"delayMs", 4000}});
    QVERIFY(loadAccountView());
    app_.tap("deleteAccountRow");
    QTRY_VERIFY(dialogOpen("deleteAccountDialog"));
    app_.tap("deleteAccountConfirmButton");
    QTRY_VERIFY(!dialogOpen("deleteAccountDialog"));

    QQuickItem* overlay = nullptr;
    QTRY_VERIFY((overlay = findVisible("accountBusyOverlay")) != nullptr);
    QVERIFY(users().isAccountActionRunning());
    QAccessibleInterface* progress = QAccessible::queryAccessibleInterface(overlay);
    QCOMPARE(progress->role(), QAccessible::Animation);
    QCOMPARE(progress->text(QAccessible::Name), i18n().text("loading"));
    app_.settleAndSave("account_busy_" + locale.left(2));
    app_.tap("deleteAccountRow");
    QTest::keyClick(app_.window(), Qt::Key_Return);
    QTest::qWait(100);
    QVERIFY(!dialogOpen("deleteAccountDialog"));

    QTRY_VERIFY_WITH_TIMEOUT(!users().isAccountActionRunning(), 10000);
    QVERIFY(!overlay->isVisible());
    QCOMPARE(app_.devserver().requestCount(backendPath("/users/delete")), deletesBefore + 1);
    QVERIFY(users().isAuthorized());
    admin(QStringLiteral("/reset"), {});
    QVERIFY(test::runTask(i18n().setLocale(AppLocale::fromTag("en-US"))));
  }

  // Last: from the account tab of the main screen, confirming signs out, and the redirect
  // replaces the main screen by the login screen.
  void confirmingTheLogoutSignsOut() {
    signIn();
    router().go(QStringLiteral("/main"));
    QTRY_COMPARE(router().stackPaths(), QStringList{"/main"});
    QTRY_VERIFY(!find("routerView")->property("busy").toBool());
    app_.tap("tab_account");
    QQuickItem* view = nullptr;
    QTRY_VERIFY((view = findVisible("accountView")) != nullptr);
    QTRY_VERIFY(view->findChild<QQuickItem*>("displayName")->isVisible());
    // The notice of the failed deletion has gone by now or soon.
    QTRY_VERIFY_WITH_TIMEOUT(!find("noticeHost")->property("showing").toBool(), 10000);
    app_.settleAndSave("account_tab_en");
    app_.tap("logoutRow");
    QTRY_VERIFY(dialogOpen("logoutDialog"));
    app_.tap("logoutConfirmButton");
    QTRY_VERIFY(!users().isAuthorized());
    QTRY_COMPARE(router().stackPaths(), QStringList{"/login"});
    QCOMPARE(app_.devserver().requestCount(backendPath("/users/logout")), 1);
  }

  // After everything else, since it quits: a preference changed in the very last turn before
  // quitting reaches the file.
  void aPreferenceChangedJustBeforeQuitIsKept() {
    auto store = ServiceRegistry::instance().get<PreferencesStore>();
    const QString path = store->path();
    spawn(store->setString(QStringLiteral("last_words"), QStringLiteral("kept")));
    store.reset();
    launcher_.reset();
    app_.stop();
    QCOMPARE(QSettings(path, QSettings::IniFormat).value("last_words").toString(),
             QStringLiteral("kept"));
  }
};

QTEST_MAIN(TestAccountView)
#include "tst_account_view.moc"
