// Starts the real app against the devserver and drives the two sign-in screens with the mouse and
// the keyboard: the e-mail code sign-in to the main screen, the resend countdown, Google through a
// stand-in browser, and screenshots in English and Arabic.
#include <QAccessible>
#include <QClipboard>
#include <QFontInfo>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrlQuery>
#include <QtTest>

#include "core/platform/environment_file.h"
#include "core/platform/http_client.h"
#include "core/platform/localization.h"
#include "core/platform/url_launcher.h"
#include "core/providers/user_provider.h"
#include "core/services/auth/auth_service.h"
#include "core/services/auth/windows_google_auth.h"
#include "core/utils/service_registry.h"
#include "dev_server.h"
#include "router/app_router.h"
#include "running_app.h"
#include "task_runner.h"
#include "test_browser.h"

using namespace tavrin;

namespace {

// A browser that opens nothing until the test lets it: the sign-in stays busy meanwhile.
class HeldBrowser : public UrlLauncher {
 public:
  QCoro::Task<bool> launchUrl(QUrl url) override {
    opened.append(url);
    co_return true;
  }
  QCoro::Task<bool> canLaunchUrl(QUrl) override { co_return true; }
  // Lets the real browser visit the last page asked for.
  void release() { test::runTask(real.launchUrl(opened.last())); }

  QList<QUrl> opened;
  test::TestBrowser real;
};

}  // namespace

class TestSignInScreens : public QObject {
  Q_OBJECT

 public slots:
  // Every notice the notice host shows.
  void recordNotice() {
    const QString current = sender()->property("current").toString();
    if (!current.isEmpty()) notices_.append(current);
  }

 private:
  test::RunningApp app_;
  std::shared_ptr<HeldBrowser> browser_ = std::make_shared<HeldBrowser>();
  int googleAttempts_ = 0;
  QStringList notices_;

  AppRouter& router() const { return app_.router(); }
  UserProvider& user() const { return *UserProvider::create(nullptr, nullptr); }
  QString text(const char* key) const {
    return Localization::create(nullptr, nullptr)->text(QString::fromLatin1(key));
  }

  QQuickItem* view() const { return app_.find("routerView"); }
  // The page on top: lower pages of the stack have items of the same names.
  QQuickItem* page() const { return view()->property("currentItem").value<QQuickItem*>(); }
  QQuickItem* find(const char* name) const {
    QQuickItem* top = page();
    return top ? top->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
  }
  QQuickItem* emailInput() const { return find("emailField")->findChild<QQuickItem*>("input"); }
  QQuickItem* codeField() const { return find("codeField"); }

  // The location once the page transition is over.
  void waitForLocation(const QString& location) {
    QTRY_COMPARE(router().location(), location);
    QTRY_VERIFY(!view()->property("busy").toBool());
    QTRY_VERIFY(page() && page()->isVisible());
  }

  void tap(QQuickItem* item) { app_.tap(item); }
  void tap(const char* name) {
    QTRY_VERIFY(find(name) && find(name)->isVisible());
    app_.tap(find(name));
  }
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(app_.window(), key, modifiers);
  }
  void type(const QString& text) {
    for (const QChar c : text) QTest::keyClick(app_.window(), c.toLatin1());
  }
  void clearFocused() {
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_Backspace);
  }
  bool interactive(const char* name) const { return find(name)->property("interactive").toBool(); }
  bool busy() const { return find("busyOverlay")->isVisible(); }
  int requests(const char* path) const {
    return app_.devserver().requestCount(QStringLiteral("/backend") + QLatin1String(path));
  }

  // The top page's focus chain from its first item: the focused items in Tab order.
  QList<QQuickItem*> tabChain() {
    page()->forceActiveFocus();
    QList<QQuickItem*> chain;
    for (int i = 0; i < 12; ++i) {
      key(Qt::Key_Tab);
      QQuickItem* focused = app_.window()->activeFocusItem();
      if (!focused || chain.contains(focused)) break;
      chain.append(focused);
    }
    return chain;
  }

  void openLoginScreen() {
    router().go("/login");
    waitForLocation("/login");
  }

 private slots:
  void initTestCase() {
    if (!app_.start()) return;
    app_.waitPastSplash();
    QObject* host = app_.window()->contentItem()->findChild<QObject*>(QStringLiteral("noticeHost"));
    QVERIFY(host);
    host->setProperty("displayTime", 300);  // queued notices follow each other quickly
    connect(host, SIGNAL(currentChanged()), this, SLOT(recordNotice()));

    // Google's flow goes to the devserver, and the browser is the test's.
    auto& registry = ServiceRegistry::instance();
    registry.registerSingleton<EnvironmentFile>(
        std::make_shared<EnvironmentFile>(EnvironmentFile::parse(
            "GOOGLE_WINDOWS_CLIENT_ID=" + app_.devserver().options().googleClientId.toUtf8() +
            "\nGOOGLE_WINDOWS_CLIENT_SECRET=" +
            app_.devserver().options().googleClientSecret.toUtf8() + "\n")));
    registry.get<AuthService>()->setWindowsGoogleAuthFactory(
        [this](QString clientId, QString clientSecret) {
          ++googleAttempts_;
          WindowsGoogleAuthOptions options;
          options.authorizationBaseUrl = QUrl(app_.devserver().baseUrl() + "/google");
          options.tokenBaseUrl = QUrl(app_.devserver().baseUrl() + "/google");
          options.urlLauncher = browser_;
          return std::make_unique<WindowsGoogleAuth>(clientId, clientSecret,
                                                     std::make_shared<HttpClient>(), options);
        });
  }

  void cleanupTestCase() { app_.stop(); }

  void init() { notices_.clear(); }

  void loginScreenOffersItsControlsToTheKeyboard() {
    openLoginScreen();
    app_.settleAndSave("login_en");
    QCOMPARE(find("title")->property("text").toString(),
             Localization::format(text("welcome_to_app"), QVariantMap{{"app_name", "Tavrin VPN"}}));
    QVERIFY(!interactive("continueButton"));

    // Without an address the continue button is out of the Tab order; with one it is in.
    QCOMPARE(tabChain(), (QList<QQuickItem*>{emailInput(), find("googleButton")}));
    emailInput()->forceActiveFocus();
    type("a");
    const QList<QQuickItem*> chain = tabChain();
    QCOMPARE(chain,
             (QList<QQuickItem*>{emailInput(), find("continueButton"), find("googleButton")}));
    const QStringList names{text("email_input_hint"), text("continue_button"),
                            text("google_sign_in")};
    for (int i = 0; i < chain.size(); ++i) {
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(chain[i]);
      QVERIFY(accessible);
      QCOMPARE(accessible->text(QAccessible::Name), names[i]);
      QCOMPARE(accessible->role(), i == 0 ? QAccessible::EditableText : QAccessible::Button);
    }
    emailInput()->setProperty("text", QString());
  }

  // Opened, the screen is ready for the address: typing goes straight into the field.
  void loginScreenFocusesTheAddressWhenItOpens() {
    router().go("/verify-code");
    waitForLocation("/verify-code");
    openLoginScreen();
    QTRY_VERIFY(emailInput()->hasActiveFocus());
    type("a");
    QCOMPARE(emailInput()->property("text").toString(), QStringLiteral("a"));
    emailInput()->setProperty("text", QString());
  }

  void spacesOnlyAddressFailsTheCheck() {
    openLoginScreen();
    tap(emailInput());
    QVERIFY(emailInput()->hasActiveFocus());
    key(Qt::Key_Return);  // nothing typed: nothing to continue with
    type("   ");
    QVERIFY(interactive("continueButton"));
    key(Qt::Key_Return);
    QTRY_COMPARE(notices_, QStringList{text("incorrect_email")});
    QCOMPARE(router().location(), QStringLiteral("/login"));
    QCOMPARE(requests("/auth/request-code"), 0);
    QVERIFY(!user().isLoading());
    emailInput()->setProperty("text", QString());
  }

  void validAddressOpensTheCodeScreenAndBackKeepsIt() {
    openLoginScreen();
    tap(emailInput());
    type(" user+1@tavrin.test ");
    key(Qt::Key_Tab);
    QVERIFY(find("continueButton")->hasActiveFocus());
    key(Qt::Key_Space);
    QTRY_VERIFY(router().location().startsWith("/verify-code"));
    const QUrl location(router().location());
    QCOMPARE(location.path(), QStringLiteral("/verify-code"));
    const QUrlQuery query(location);
    QCOMPARE(query.queryItemValue("email", QUrl::FullyDecoded),
             QStringLiteral("user+1@tavrin.test"));
    QCOMPARE(query.queryItemValue("device", QUrl::FullyDecoded), QStringLiteral("WINDOWS"));
    QCOMPARE(query.queryItems().size(), 2);
    QCOMPARE(requests("/auth/request-code"), 1);
    waitForLocation(router().location());
    QCOMPARE(page()->property("email").toString(), QStringLiteral("user+1@tavrin.test"));
    QCOMPARE(page()->property("device").toString(), QStringLiteral("WINDOWS"));
    QTRY_VERIFY(codeField()->hasActiveFocus());
    QVERIFY(!busy());
    // While counting down, with no code yet: the back button and the code field.
    QStringList names;
    for (QQuickItem* item : tabChain()) {
      names.append(QAccessible::queryAccessibleInterface(item)->text(QAccessible::Name));
    }
    QCOMPARE(names, (QStringList{text("back"), text("verification_code")}));

    router().pop();
    waitForLocation("/login");
    QCOMPARE(emailInput()->property("text").toString(), QStringLiteral(" user+1@tavrin.test "));
  }

  void codeScreenSignsInWithSixCharacters() {
    openLoginScreen();
    emailInput()->setProperty("text", QStringLiteral("coder@tavrin.test"));
    tap(emailInput());
    key(Qt::Key_Enter);  // the keypad's enter
    QTRY_VERIFY(router().location().startsWith("/verify-code?"));
    waitForLocation(router().location());
    QTRY_VERIFY(codeField()->hasActiveFocus());
    // The titles' family ships with the app.
    QCOMPARE(QFontInfo(find("subtitle")->property("font").value<QFont>()).family(),
             QStringLiteral("Poppins"));

    type("12345");
    QVERIFY(!interactive("continueButton"));
    key(Qt::Key_Return);
    QCOMPARE(requests("/auth/verify-code"), 0);
    app_.settleAndSave("verify_code_en");
    type("6");
    QVERIFY(interactive("continueButton"));
    type("7");  // a seventh character does not go in
    QCOMPARE(codeField()->property("text").toString(), QStringLiteral("123456"));

    // Pasted text goes in as it is, cut to six characters; a wrong code keeps the screen.
    clearFocused();
    QVERIFY(!interactive("continueButton"));
    QGuiApplication::clipboard()->setText(QStringLiteral("ab3456xyz"));
    key(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(codeField()->property("text").toString(), QStringLiteral("ab3456"));
    tap("continueButton");
    QTRY_COMPARE(notices_.value(0), QStringLiteral("Invalid or expired code"));
    QTRY_VERIFY(!busy());
    QCOMPARE(requests("/auth/verify-code"), 1);
    QVERIFY(router().location().startsWith("/verify-code?"));
    QCOMPARE(codeField()->property("text").toString(), QStringLiteral("ab3456"));

    // After a failure started from the keyboard, the keyboard is back in the field.
    tap(codeField());
    key(Qt::Key_Return);
    QTRY_COMPARE(requests("/auth/verify-code"), 2);
    QTRY_VERIFY(!busy());
    QVERIFY(codeField()->hasActiveFocus());
    clearFocused();
    type("111111");
    key(Qt::Key_Return);
    waitForLocation("/main");
    QCOMPARE(router().stackPaths(), QStringList{"/main"});
    QVERIFY(user().isAuthorized());

    user().startLogout();
    waitForLocation("/login");
  }

  void countdownEndsInTheResendLink() {
    // Opened without parameters, the screen works with an empty address and device.
    router().go("/verify-code");
    waitForLocation("/verify-code");
    QCOMPARE(page()->property("email").toString(), QString());
    QCOMPARE(page()->property("device").toString(), QString());

    QQuickItem* timer = find("resendTimer");
    QQuickItem* countdown = find("countdown");
    QQuickItem* link = find("resendLink");
    QVERIFY(countdown->isVisible());
    QVERIFY(!link->isVisible());
    // A minute from the page's start; on a busy machine a real second may already have gone by.
    const int start = timer->property("secondsLeft").toInt();
    QVERIFY2(start <= 60 && start >= 58, qPrintable(QString::number(start)));
    QStringList shown;
    QSignalSpy texts(countdown, SIGNAL(textChanged(QString)));
    bool linkEarly = false;
    const QMetaObject::Connection watch = connect(link, &QQuickItem::visibleChanged, this, [&] {
      // The link comes with the end of the countdown, not a tick sooner.
      if (link->isVisible() && timer->property("secondsLeft").toInt() != 0) linkEarly = true;
    });
    timer->setProperty("interval", 5);
    QTRY_VERIFY_WITH_TIMEOUT(link->isVisible(), 5000);
    disconnect(watch);
    QVERIFY(!linkEarly);
    QVERIFY(!countdown->isVisible());
    for (const auto& change : texts) shown.append(change.first().toString());
    QStringList expected;
    for (int second = start - 1; second >= 1; --second) {
      expected.append(Localization::format(text("new_code_in"), QVariantList{second}));
    }
    expected.append(QString());  // the countdown is gone
    QCOMPARE(shown, expected);
    notices_.clear();

    const int codeRequests = requests("/auth/request-code");
    const int verifications = requests("/auth/verify-code");
    timer->setProperty("interval", 1000);
    tap(link);
    QVERIFY(countdown->isVisible());
    QCOMPARE(timer->property("secondsLeft").toInt(), 60);
    QTRY_COMPARE(requests("/auth/request-code"), codeRequests + 1);
    timer->setProperty("interval", 5);
    // The devserver refuses the empty address; the countdown runs on regardless.
    QTRY_COMPARE(notices_, QStringList{"Invalid e-mail address"});
    QTRY_VERIFY(link->isVisible());

    tap(codeField());
    type("111111");
    key(Qt::Key_Return);
    QTRY_COMPARE(requests("/auth/verify-code"), verifications + 1);
    QTRY_VERIFY(!busy());
    QCOMPARE(router().location(), QStringLiteral("/verify-code"));
  }

  void googleTappedTwiceStartsOneSignIn() {
    openLoginScreen();
    QVERIFY(interactive("googleButton"));
    tap("googleButton");
    QVERIFY(user().isLoading());
    QVERIFY(busy());
    QVERIFY(!interactive("googleButton"));
    tap("googleButton");  // lands on the busy overlay, not on its Cancel
    QVERIFY(busy());
    key(Qt::Key_Tab);  // the overlay holds the keyboard too
    QVERIFY(find("cancelButton")->hasActiveFocus());
    QTRY_COMPARE(browser_->opened.size(), 1);
    QTest::qWait(100);
    QCOMPARE(googleAttempts_, 1);
    QCOMPARE(browser_->opened.size(), 1);

    browser_->release();
    waitForLocation("/main");
    QCOMPARE(user().user().value().email, QStringLiteral("google.user@tavrin.test"));
    user().startLogout();
    waitForLocation("/login");
  }

  // The browser may never come back (its tab closed): Cancel, Escape, Enter or Space on the
  // overlay gives up the sign-in at once, says nothing, and frees the screen for another try.
  void googleSignInCanBeCancelled_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("escape") << "escape";
    QTest::newRow("tap") << "tap";
    QTest::newRow("enter") << "enter";
    QTest::newRow("space") << "space";
  }
  void googleSignInCanBeCancelled() {
    QFETCH(QString, how);
    openLoginScreen();
    browser_->opened.clear();
    const int attempts = googleAttempts_;
    find("googleButton")->forceActiveFocus();
    key(Qt::Key_Space);
    QTRY_COMPARE(browser_->opened.size(), 1);
    QVERIFY(busy());
    QQuickItem* cancel = find("cancelButton");
    QVERIFY(cancel && cancel->isVisible());
    QVERIFY(cancel->hasActiveFocus());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(cancel);
    QCOMPARE(accessible->role(), QAccessible::Button);
    QCOMPARE(accessible->text(QAccessible::Name), text("cancel"));
    if (how == "tap") app_.settleAndSave(QStringLiteral("google_sign_in_cancel_en"));
    if (how == "escape") key(Qt::Key_Escape);
    if (how == "tap") tap(cancel);
    if (how == "enter") key(Qt::Key_Return);
    if (how == "space") key(Qt::Key_Space);

    QTRY_VERIFY(!busy());
    QVERIFY(!user().isLoading());
    QVERIFY(!user().isAuthorized());
    QCOMPARE(router().location(), QStringLiteral("/login"));
    QVERIFY(interactive("googleButton"));
    QTRY_VERIFY(find("googleButton")->hasActiveFocus());
    QTest::qWait(100);
    QCOMPARE(notices_, QStringList{});
    QCOMPARE(googleAttempts_, attempts + 1);
    if (how != "space") return;

    // Nothing of the abandoned attempt is left in the way of the next one.
    tap("googleButton");
    QTRY_COMPARE(browser_->opened.size(), 2);
    browser_->release();
    waitForLocation("/main");
    QVERIFY(user().isAuthorized());
    user().startLogout();
    waitForLocation("/login");
  }

  // A short window keeps the code screen's texts, field and button apart, with the button inside
  // the window and reached by Tab (the screen scrolls should the content ever outgrow it).
  void shortWindowKeepsTheCodeScreenApart_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("en") << "en-US";
    QTest::newRow("ar") << "ar-AE";
  }
  void shortWindowKeepsTheCodeScreenApart() {
    QFETCH(QString, locale);
    Localization* i18n = Localization::create(nullptr, nullptr);
    QVERIFY(test::runTask(i18n->setLocale(AppLocale::fromTag(locale))));
    const QSize size = app_.window()->size();
    app_.window()->resize(390, 420);
    router().go("/login");
    router().pushNamed("verify-code", {{"email", "user@tavrin.test"}, {"device", "WINDOWS"}});
    waitForLocation(router().location());
    QTRY_COMPARE(app_.window()->height(), 420);
    QTRY_VERIFY(codeField()->hasActiveFocus());
    type("123");
    app_.settleAndSave(QStringLiteral("verify_code_short_") + locale.left(2));

    auto sceneRect = [](QQuickItem* item) {
      return QRectF(item->mapToScene(QPointF()), item->size());
    };
    QQuickItem* button = find("continueButton");
    const QRectF timer = sceneRect(find("resendTimer"));
    QVERIFY2(sceneRect(button).top() >= timer.bottom(), "the button lies over the texts");
    QVERIFY(!sceneRect(find("subtitle")).intersects(sceneRect(button)));
    type("456");
    key(Qt::Key_Tab);
    QTRY_VERIFY(button->hasActiveFocus());
    QVERIFY(sceneRect(button).bottom() <= app_.window()->height());
    app_.settleAndSave(QStringLiteral("verify_code_short_button_") + locale.left(2));

    app_.window()->resize(size);
    QVERIFY(test::runTask(i18n->setLocale(AppLocale::fromTag("en-US"))));
    router().go("/login");
    waitForLocation("/login");
  }

  void arabicScreensAreMirrored() {
    Localization* i18n = Localization::create(nullptr, nullptr);
    QVERIFY(test::runTask(i18n->setLocale(AppLocale::fromTag("ar-AE"))));
    QVERIFY(i18n->rightToLeft());
    openLoginScreen();
    QCOMPARE(find("subtitle")->property("text").toString(), i18n->text("login_subtitle"));
    app_.settleAndSave("login_ar");

    router().pushNamed("verify-code", {{"email", "user@tavrin.test"}, {"device", "WINDOWS"}});
    waitForLocation(router().location());
    QTRY_VERIFY(codeField()->hasActiveFocus());
    type("123");
    app_.settleAndSave("verify_code_ar");
    // The back arrow sits at the start, which is the right in right-to-left; the code still reads
    // left to right.
    QQuickItem* back = nullptr;
    for (QQuickItem* item : page()->findChildren<QQuickItem*>()) {
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
      if (accessible && accessible->role() == QAccessible::Button &&
          accessible->text(QAccessible::Name) == i18n->text("back")) {
        back = item;
      }
    }
    QVERIFY(back && back->isVisible());
    QVERIFY(back->mapToScene(QPointF()).x() > app_.window()->width() / 2);
    QVERIFY(QAccessible::queryAccessibleInterface(codeField()));
    QCOMPARE(QAccessible::queryAccessibleInterface(codeField())->text(QAccessible::Name),
             i18n->text("verification_code"));
    QVERIFY(test::runTask(i18n->setLocale(AppLocale::fromTag("en-US"))));
  }
};

QTEST_MAIN(TestSignInScreens)
#include "tst_signin_screens.moc"
