// Starts the real app and walks a fresh installation through the onboarding
// screens, in English and in Arabic, saving a screenshot of each screen under
// the build folder.
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include "core/platform/localization.h"
#include "dev_server.h"
#include "tavrin/build_config.h"
#include "core/utils/service_registry.h"
#include "router/app_router.h"
#include "task_runner.h"
#include "tavrin/engine/embedding.h"

using namespace tavrin;
using namespace tavrin::engine;

class TestOnboardingScreens : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir config_;
  std::unique_ptr<devserver::DevServer> devserver_;
  std::unique_ptr<ViewController> controller_;
  QQuickWindow* window_ = nullptr;

  QQuickItem* find(const char* name) const {
    return window_->contentItem()->findChild<QQuickItem*>(QString::fromLatin1(name));
  }

  AppRouter& router() const { return *ServiceRegistry::instance().get<AppRouter>(); }

  // Waits for the page transition and the images, then saves the frame.
  void settleAndSave(const QString& name) {
    QQuickItem* view = find("routerView");
    QTRY_VERIFY(!view->property("busy").toBool());
    QTest::qWait(300);  // animated images decode their first frame
    const QImage frame = window_->grabWindow();
    QVERIFY(!frame.isNull());
    QVERIFY(frame.save(QStringLiteral(SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
  }

  void tap(const char* name) {
    QQuickItem* item = nullptr;
    QTRY_VERIFY((item = find(name)) != nullptr && item->isVisible());
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window_, Qt::LeftButton, {}, centre.toPoint());
  }

  QString textOf(const char* row) const {
    QQuickItem* item = find(row);
    return item ? item->findChild<QQuickItem*>("value")->property("text").toString() : QString();
  }

 private slots:
  void initTestCase() {
    // The security warning's lookup goes to the build's IP service: the devserver's, on
    // loopback. One already listening there (scripts/run's) gives the same answers.
    const QUrl ipService(QString::fromUtf8(build_config::kIpServiceUrl));
    if (ipService.host() != QStringLiteral("127.0.0.1")) {
      QSKIP("this build's IP service is not the devserver");
    }
    devserver_ = std::make_unique<devserver::DevServer>();
    devserver_->listenOnLoopback(static_cast<quint16>(ipService.port()));
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    qputenv("LANG", "en_US.UTF-8");
    QDir().mkpath(SCREENSHOT_DIR);
    EngineProject project = EngineProject::FromRoot(DATA_DIR, {});
    std::string error;
    controller_ = CreateViewController(390, 844, CreateEngine(project, &error), &error);
    QVERIFY2(controller_, error.c_str());
    window_ = static_cast<QQuickWindow*>(controller_->view()->NativeWindow());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
    QTRY_VERIFY(find("routerView") != nullptr);
    QQmlEngine* engine = qmlEngine(find("routerView"));
    engine->setOutputWarningsToStandardError(true);
    connect(engine, &QQmlEngine::warnings, this, [](const QList<QQmlError>& errors) {
      for (const auto& e : errors) qWarning().noquote() << e.toString();
    });
  }

  void cleanupTestCase() { controller_.reset(); }

  void freshInstallWalksThroughOnboarding() {
    QCOMPARE(router().stackPaths(), QStringList{"/"});
    settleAndSave("splash_en");
    QTRY_COMPARE_WITH_TIMEOUT(router().stackPaths(), QStringList{"/privacy-notice"}, 5000);
    settleAndSave("privacy_notice_en");

    tap("agreeButton");
    QTRY_COMPARE(router().stackPaths(), QStringList{"/security-warning"});
    QTRY_COMPARE(textOf("ipRow"), QStringLiteral("203.0.113.7"));
    QCOMPARE(textOf("locationRow"), QStringLiteral("Devtown, Loopland"));
    QCOMPARE(textOf("providerRow"), QStringLiteral("Loopback Networks"));
    QCOMPARE(textOf("statusRow"), QStringLiteral("Unprotected"));
    settleAndSave("security_warning_en");

    tap("protectButton");
    QTRY_COMPARE(router().stackPaths(), QStringList{"/login"});
    QTRY_VERIFY(find("emailField") != nullptr && find("emailField")->isVisible());
  }

  void leavingTheSplashEarlyCancelsItsNavigation() {
    router().go("/");
    QTRY_VERIFY(!find("routerView")->property("busy").toBool());
    router().push("/terms_of_use");
    router().pushReplacement("/privacy_policy");
    router().go("/terms_of_use");
    QTest::qWait(2500);
    QCOMPARE(router().stackPaths(), QStringList{"/terms_of_use"});
  }

  void arabicScreensAreMirrored() {
    Localization* i18n = Localization::create(nullptr, nullptr);
    QVERIFY(test::runTask(i18n->setLocale(AppLocale::fromTag("ar-AE"))));
    QVERIFY(i18n->rightToLeft());

    router().go("/privacy-notice");
    settleAndSave("privacy_notice_ar");
    QQuickItem* title = find("title");
    QVERIFY(title);
    QCOMPARE(title->property("text").toString(), i18n->text("user_notice_related_to_privacy"));
    QVERIFY(title->property("text").toString() != QStringLiteral("user_notice_related_to_privacy"));

    router().go("/security-warning");
    settleAndSave("security_warning_ar");
    // The close button sits at the top end, which is the left in right-to-left.
    QQuickItem* close = find("closeButton");
    QVERIFY(close->mapToScene(QPointF()).x() < window_->width() / 2);

    router().go("/");
    settleAndSave("splash_ar");
  }
};

QTEST_MAIN(TestOnboardingScreens)
#include "tst_onboarding_screens.moc"
