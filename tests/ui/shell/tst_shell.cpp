// Starts the real app library in an engine view and looks at the shell it builds.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include "tavrin/engine/embedding.h"

using namespace tavrin::engine;

class TestShell : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir config_;
  std::unique_ptr<ViewController> controller_;

  // The app in a shown window at the design size; null after a failed check.
  QQuickWindow* showShell() {
    EngineProject project = EngineProject::FromRoot(DATA_DIR, {});
    std::string error;
    controller_ = CreateViewController(390, 844, CreateEngine(project, &error), &error);
    if (!controller_) {
      QTest::qFail(error.c_str(), __FILE__, __LINE__);
      return nullptr;
    }
    auto* window = static_cast<QQuickWindow*>(controller_->view()->NativeWindow());
    window->show();
    return window;
  }

 private slots:
  void cleanup() { controller_.reset(); }

  void initTestCase() {
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    // Stands for a platform whose default controls style is not the one the screens are made
    // for (Windows picks its own); read when the app first loads the controls.
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    QDir().mkpath(SCREENSHOT_DIR);
  }

  void shellFillsTheWindowAtDesignSize() {
    QQuickWindow* window = showShell();
    if (!window) return;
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

  // The app pins the controls style Linux uses, whatever the platform or the environment asks for.
  void controlsLookTheSameEverywhere() {
    QQuickWindow* window = showShell();
    if (!window) return;
    QTRY_VERIFY(window->contentItem()->findChild<QQuickItem*>("routedArea") != nullptr);
    QCOMPARE(QQuickStyle::name(), QStringLiteral("Fusion"));
  }

  // Sheets and dialogs dim the window from its overlay; a notice shown while one is open, such as a
  // refused country request, is drawn above both, at full colour.
  void aNoticeShowsAboveAnOpenSheet() {
    QQuickWindow* window = showShell();
    if (!window) return;
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QQuickItem* content = window->contentItem();
    QTRY_VERIFY(content->findChild<QQuickItem*>("noticeHost") != nullptr);
    auto* host = content->findChild<QQuickItem*>("noticeHost");

    QQmlComponent sheetComponent(qmlEngine(host));
    sheetComponent.setData(R"(
        import QtQuick
        import Tavrin.Ui
        BottomSheet {
            Item { width: 390; height: 400 }
        })",
                           QUrl(QStringLiteral("qrc:/tst_shell/Sheet.qml")));
    std::unique_ptr<QObject> sheet(sheetComponent.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue(content)}}));
    QVERIFY2(sheet, qPrintable(sheetComponent.errorString()));
    QMetaObject::invokeMethod(sheet.get(), "open");
    QTRY_VERIFY(sheet->property("opened").toBool());

    const QColor noticeColour = QColor::fromRgb(0xD32F2F);
    QMetaObject::invokeMethod(host, "enqueue", Q_ARG(QVariant, QStringLiteral("Request failed")),
                              Q_ARG(QVariant, QString()), Q_ARG(QVariant, noticeColour));
    auto* notice = host->findChild<QQuickItem*>("snackBar");
    QTRY_VERIFY(notice->isVisible());
    QTRY_VERIFY(notice->height() > 0);
    const QPointF corner = notice->mapToScene(QPointF(notice->width() / 2, 4));
    QImage frame;
    QTRY_VERIFY((frame = window->grabWindow(), frame.pixelColor(corner.toPoint()) == noticeColour));
    frame.save(QStringLiteral(SCREENSHOT_DIR "/shell_notice_over_sheet.png"));
  }
};

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
