// Starts the real app library in an engine view and looks at the shell it builds.
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include "tavrin/engine/embedding.h"

using namespace tavrin::engine;

class TestShell : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir config_;

 private slots:
  void initTestCase() {
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    QDir().mkpath(SCREENSHOT_DIR);
  }

  void shellFillsTheWindowAtDesignSize() {
    EngineProject project = EngineProject::FromRoot(DATA_DIR, {});
    std::string error;
    auto controller = CreateViewController(390, 844, CreateEngine(project, &error), &error);
    QVERIFY2(controller, error.c_str());
    auto* window = static_cast<QQuickWindow*>(controller->view()->NativeWindow());
    window->show();
    QQuickItem* content = window->contentItem();
    QTRY_VERIFY(content->findChild<QQuickItem*>("routedArea") != nullptr);
    QVERIFY(content->findChild<QQuickItem*>("noticeHost") != nullptr);
    auto* routed = content->findChild<QQuickItem*>("routedArea");
    QTRY_COMPARE(routed->size(), QSizeF(390, 844));

    window->resize(300, 600);
    QTRY_COMPARE(routed->size(), QSizeF(300, 600));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QImage frame = window->grabWindow();
    QVERIFY(!frame.isNull());
    frame.save(QStringLiteral(SCREENSHOT_DIR "/shell.png"));
    // The first page is the splash, on its own light background.
    QCOMPARE(frame.pixelColor(10, 10), QColor::fromRgb(0xFBFAFC));
  }
};

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
