// The main window's kept frame placed back among the screens there are now, and the window's own
// habits on a real (offscreen) window: the minimum size, the frame kept and restored, the mouse's
// back button.
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include "core/platform/preferences_store.h"
#include "core/services/preferences_service.h"
#include "fake_secure_store.h"
#include "main/desktop_window.h"
#include "router/app_router.h"
#include "task_runner.h"

using namespace tavrin;

// Checks the window placement arithmetic on plain rectangles first, then the same class attached
// to real windows. placeWithin takes a saved frame, the screens' areas and a minimum size, and
// returns the frame to use, or nothing when there is no screen. The window test shares one
// preferences service between two windows in turn: the first stores its frame on closing and the
// second reads it back. The router and a "covered" callback decide what the mouse's back button
// does.
class TestDesktopWindow : public QObject {
  Q_OBJECT

 private slots:
  void placeWithin_data() {
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<QList<QRect>>("areas");
    QTest::addColumn<QRect>("placed");
    const QRect left(0, 0, 1920, 1050);
    const QRect right(1920, 0, 1280, 1000);
    QTest::newRow("inside a screen stays")
        << QRect(100, 50, 390, 844) << QList<QRect>{left} << QRect(100, 50, 390, 844);
    // The frame's right edge may reach 1920 at most, so x becomes 1920 - 390 = 1530; y and the
    // size are kept.
    QTest::newRow("hanging off the right edge moves in")
        << QRect(1800, 50, 390, 844) << QList<QRect>{left} << QRect(1530, 50, 390, 844);
    QTest::newRow("above the top moves down")
        << QRect(100, -300, 390, 844) << QList<QRect>{left} << QRect(100, 0, 390, 844);
    QTest::newRow("on the second screen stays there")
        << QRect(2000, 100, 390, 844) << QList<QRect>{left, right} << QRect(2000, 100, 390, 844);
    // From x 1850 to 2240 the frame has 70 pixels on the left screen and 320 on the right one. It
    // goes to the right one, whose left edge moves x up to 1920.
    QTest::newRow("across two screens goes to the one it overlaps most")
        << QRect(1850, 100, 390, 844) << QList<QRect>{left, right} << QRect(1920, 100, 390, 844);
    // No area overlaps the frame, so the saved position is dropped: x = (1920 - 390) / 2 = 765 and
    // y = (1050 - 844) / 2 = 103. The size is kept.
    QTest::newRow("a screen that is gone: centred on the first")
        << QRect(4000, 100, 390, 844) << QList<QRect>{left, QRect(1920, 0, 1280, 1000)}
        << QRect(765, 103, 390, 844);
    // The height is cut from 2000 to 1050, and y must then go from 10 to 0 for the frame to fit.
    QTest::newRow("taller than the screen shrinks to it")
        << QRect(10, 10, 390, 2000) << QList<QRect>{left} << QRect(10, 0, 390, 1050);
    QTest::newRow("never below the minimum") << QRect(10, 10, 100, 100) << QList<QRect>{left}
                                             << QRect(QPoint(10, 10), DesktopWindow::kMinimumSize);
  }
  void placeWithin() {
    QFETCH(QRect, saved);
    QFETCH(QList<QRect>, areas);
    QFETCH(QRect, placed);
    QCOMPARE(DesktopWindow::placeWithin(saved, areas, DesktopWindow::kMinimumSize),
             std::optional<QRect>(placed));
  }

  void noScreenNoPlace() {
    QCOMPARE(DesktopWindow::placeWithin(QRect(0, 0, 390, 844), {}, DesktopWindow::kMinimumSize),
             std::nullopt);
  }

  // The frame kept on close comes back with the next window; the back button pops unless
  // something covers the screens.
  void keepsItsFrameAndGoesBackWithTheMouse() {
    QTemporaryDir dir;
    test::FakeSecureStore secure;
    auto store = std::make_shared<PreferencesStore>(dir.filePath("preferences.ini"));
    auto preferences = std::make_shared<PreferencesService>(store, secure.client());
    test::runTask(preferences->init());
    AppRouter router(nullptr);
    router.go(QStringLiteral("/login"));
    router.push(QStringLiteral("/privacy_policy"));
    // The stack now holds three pages, so a back click has something to pop and its effect can be
    // seen.
    router.push(QStringLiteral("/terms_of_use"));
    bool covered = true;

    {
      // This block ends the first window and its habits before the second window is made, so the
      // frame can only come back through preferences.
      QQuickWindow window;
      DesktopWindow habits(&window, preferences, &router, [&covered] { return covered; });
      QCOMPARE(window.minimumSize(), DesktopWindow::kMinimumSize);
      // Within the offscreen platform's single 800 x 600 screen.
      window.setGeometry(QRect(30, 20, 400, 570));
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));

      QTest::mouseClick(&window, Qt::BackButton, {}, QPoint(10, 10));
      // While covered is true the click must leave all three pages; the same click after it turns
      // false removes the top one.
      QCOMPARE(router.stackPaths().size(), 3);
      covered = false;
      QTest::mouseClick(&window, Qt::BackButton, {}, QPoint(10, 10));
      QCOMPARE(router.stackPaths(), (QStringList{"/login", "/privacy_policy"}));

      window.close();
      // Gives work queued by the close a turn of the event loop before the stored frame is read.
      QCoreApplication::processEvents();
      QCOMPARE(preferences->getWindowGeometry(), std::optional<QRect>(window.geometry()));
    }
    const QRect kept = preferences->getWindowGeometry().value_or(QRect());
    QQuickWindow next;
    // Starts at another size than the 400 x 570 set on the first window, so matching the kept size
    // shows that the frame was restored.
    next.resize(300, 600);
    DesktopWindow habits(&next, preferences, &router, {});
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    // Retries for a while, since a window's new size may arrive through later events.
    QTRY_COMPARE(next.size(), kept.size());
  }
};

QTEST_MAIN(TestDesktopWindow)
#include "tst_desktop_window.moc"
