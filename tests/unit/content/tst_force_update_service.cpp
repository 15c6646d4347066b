// The forced-update gate: never closed, blocking switched on once, the store
// link, and the listener around the routed interface driving it.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>

#include "core/platform/url_launcher.h"
#include "core/services/force_update_service.h"
#include "task_runner.h"

using namespace tavrin;

namespace {

// Stands in for the platform's URL opener: each URL given to launchUrl() is kept in call order,
// and answer decides what the awaiting caller gets back, so both outcomes can be played without
// opening anything.
class RecordingLauncher : public UrlLauncher {
 public:
  QList<QUrl> launched;
  bool answer = false;
  QCoro::Task<bool> launchUrl(QUrl url) override {
    launched.append(url);
    co_return answer;
  }
  QCoro::Task<bool> canLaunchUrl(QUrl) override { co_return true; }
};

}  // namespace

class TestForceUpdateService : public QObject {
  Q_OBJECT

 private slots:
  void noUpdateIsEverRequired() {
    ForceUpdateService service(QStringLiteral("https://store.example/app"),
                               QStringLiteral("com.tavrin.vpn"));
    // The spy is in place before init(), so a stray signal from init() or refresh() would also
    // count against the single one expected at the end.
    QSignalSpy changed(&service, &ForceUpdateService::changed);
    test::runTask(service.init());
    QVERIFY(!service.refresh());
    QVERIFY(!service.blockingEnabled());

    QVERIFY(service.enableBlocking());
    QVERIFY(service.blockingEnabled());
    QVERIFY(!service.refresh());
    // A repeated call still returns true but must stay silent: the flag is already set, so the
    // count below remains 1.
    QVERIFY(service.enableBlocking());
    QVERIFY(service.blockingEnabled());
    QCOMPARE(changed.count(), 1);
  }

  void openStoreOpensTheListingWhateverTheLauncherAnswers_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("opened") << true;
    QTest::newRow("nothing could open it") << false;
  }
  void openStoreOpensTheListingWhateverTheLauncherAnswers() {
    QFETCH(bool, answer);
    auto launcher = std::make_shared<RecordingLauncher>();
    launcher->answer = answer;
    ForceUpdateService service(QStringLiteral("https://store.example/app"),
                               QStringLiteral("com.tavrin.vpn"), launcher);
    test::runTask(service.openStore());
    // The package name becomes the id query parameter. Comparing the whole list also proves there
    // was exactly one launch, so an answer of false leads to no second attempt.
    QCOMPARE(launcher->launched,
             QList<QUrl>{QUrl(QStringLiteral("https://store.example/app?id=com.tavrin.vpn"))});
  }

  void theListenerSwitchesBlockingOnAfterItsDelay() {
    ForceUpdateService service(QStringLiteral("https://store.example/app"),
                               QStringLiteral("com.tavrin.vpn"));
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport Tavrin.Ui\nForceUpdateListener { "
        "blockingDelay: 20 }",
        QUrl(QStringLiteral("qrc:/test.qml")));
    // beginCreate() stops before completion, which leaves room to set the service first; with
    // create(), completion would run while the listener still had none. The listener is declared
    // last, so it is destroyed before the engine and the service it points to.
    std::unique_ptr<QObject> listener(component.beginCreate(engine.rootContext()));
    QVERIFY2(listener, qPrintable(component.errorString()));
    listener->setProperty("service", QVariant::fromValue<QObject *>(&service));
    component.completeCreate();
    // QTRY_VERIFY keeps processing events until the flag turns true or its own timeout passes; a
    // plain QVERIFY would look before the delay of 20 had run out.
    QTRY_VERIFY(service.blockingEnabled());
    QVERIFY(!service.refresh());
  }
};

QTEST_MAIN(TestForceUpdateService)
#include "tst_force_update_service.moc"
