// Starts the real app and walks a fresh installation through the onboarding
// screens, in English and in Arabic, saving a screenshot of each screen under
// the build folder.
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "core/platform/localization.h"
#include "router/app_router.h"
#include "running_app.h"
#include "task_runner.h"
#include "tavrin/build_config.h"

using namespace tavrin;

class TestOnboardingScreens : public QObject {
  Q_OBJECT

 private:
  test::RunningApp app_;

  QQuickItem* find(const char* name) const { return app_.find(name); }
  AppRouter& router() const { return app_.router(); }

  QString textOf(const char* row) const {
    QQuickItem* item = find(row);
    return item ? item->findChild<QQuickItem*>("value")->property("text").toString() : QString();
  }

 private slots:
  void initTestCase() {
    // The security warning's lookup goes to the build's IP service: the devserver's, on
    // loopback. One already listening there (scripts/run's) gives the same answers.
    const QUrl ipService(QString::fromUtf8(build_config::kIpServiceUrl));
    const QUrl backend(QString::fromUtf8(build_config::kBackendBaseUrl));
    if (ipService.authority() != backend.authority()) {
      QSKIP("this build's IP service is not the devserver");
    }
    app_.start();
  }

  void cleanupTestCase() { app_.stop(); }

  void freshInstallWalksThroughOnboarding() {
    QCOMPARE(router().stackPaths(), QStringList{"/"});
    app_.settleAndSave("splash_en");
    QTRY_COMPARE_WITH_TIMEOUT(router().stackPaths(), QStringList{"/privacy-notice"}, 5000);
    app_.settleAndSave("privacy_notice_en");

    app_.tap("agreeButton");
    QTRY_COMPARE(router().stackPaths(), QStringList{"/security-warning"});
    QTRY_COMPARE(textOf("ipRow"), QStringLiteral("203.0.113.7"));
    QCOMPARE(textOf("locationRow"), QStringLiteral("Devtown, Loopland"));
    QCOMPARE(textOf("providerRow"), QStringLiteral("Loopback Networks"));
    QCOMPARE(textOf("statusRow"), QStringLiteral("Unprotected"));
    app_.settleAndSave("security_warning_en");

    app_.tap("protectButton");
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
    app_.settleAndSave("privacy_notice_ar");
    QQuickItem* title = find("title");
    QVERIFY(title);
    QCOMPARE(title->property("text").toString(), i18n->text("user_notice_related_to_privacy"));
    QVERIFY(title->property("text").toString() != QStringLiteral("user_notice_related_to_privacy"));

    router().go("/security-warning");
    app_.settleAndSave("security_warning_ar");
    // The close button sits at the top end, which is the left in right-to-left.
    QQuickItem* close = find("closeButton");
    QVERIFY(close->mapToScene(QPointF()).x() < app_.window()->width() / 2);

    router().go("/");
    app_.settleAndSave("splash_ar");
  }
};

QTEST_MAIN(TestOnboardingScreens)
#include "tst_onboarding_screens.moc"
