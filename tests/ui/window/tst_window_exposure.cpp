// A window unmapped without being minimized keeps its visibility; its GIFs pause while it shows
// nothing and go on once it is mapped again, unless they were stopped meanwhile.
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>
#include <memory>

#include "main/window_exposure.h"

using namespace tavrin;

// Unmaps and remaps a real X window with raw xcb requests and checks what
// pauseAnimatedImagesWhileUnexposed does to an AnimatedImage inside it. Each data row gives
// whether the image plays beforehand, whether it is stopped while unmapped and whether it should
// play afterwards. The window's new state comes back through the X server and the event loop, so
// the test waits for exposure to change before it compares.
class TestWindowExposure : public QObject {
  Q_OBJECT

 private slots:
  void gifPausesWhileUnmapped_data() {
    QTest::addColumn<bool>("playingBefore");
    QTest::addColumn<bool>("stoppedWhileUnmapped");
    QTest::addColumn<bool>("playingAfter");
    QTest::newRow("playing throughout") << true << false << true;
    QTest::newRow("stopped while unmapped") << true << true << false;
    QTest::newRow("never playing") << false << false << false;
  }

  void gifPausesWhileUnmapped() {
    QFETCH(bool, playingBefore);
    QFETCH(bool, stoppedWhileUnmapped);
    QFETCH(bool, playingAfter);
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) QSKIP("needs an X display (xcb)");

    QQuickWindow window;
    window.resize(320, 320);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The test writes wanted and playing follows through the binding, so a stop can be requested
    // while the image is paused.
    component.setData(
        "import QtQuick\nAnimatedImage { property bool wanted: true; playing: wanted }", QUrl());
    // create() leaves ownership with the caller, and setParentItem sets only the visual parent.
    std::unique_ptr<QQuickItem> image(qobject_cast<QQuickItem*>(component.create()));
    QVERIFY2(image, qPrintable(component.errorString()));
    image->setProperty("wanted", playingBefore);
    image->setProperty("source",
                       QUrl::fromLocalFile(DATA_DIR "/app_assets/assets/images/capybara_main.gif"));
    image->setParentItem(window.contentItem());
    pauseAnimatedImagesWhileUnexposed(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(image->property("playing").toBool(), playingBefore);

    xcb_connection_t* connection = x11->connection();
    xcb_unmap_window(connection, static_cast<xcb_window_t>(window.winId()));
    // xcb buffers requests; without the flush the unmap might not reach the server and the wait
    // below would time out.
    xcb_flush(connection);
    QTRY_VERIFY(!window.isExposed());
    QCOMPARE(window.visibility(), QWindow::Windowed);  // nothing else tells QML
    QCOMPARE(image->property("paused").toBool(), playingBefore);
    if (stoppedWhileUnmapped) image->setProperty("wanted", false);

    xcb_map_window(connection, static_cast<xcb_window_t>(window.winId()));
    xcb_flush(connection);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(image->property("playing").toBool(), playingAfter);
    QVERIFY(!image->property("paused").toBool());
    if (playingAfter) {
      // The flags alone do not prove movement, so wait until the frame number changes.
      const int frame = image->property("currentFrame").toInt();
      QTRY_VERIFY(image->property("currentFrame").toInt() != frame);
    }
  }
};

QTEST_MAIN(TestWindowExposure)
#include "tst_window_exposure.moc"
