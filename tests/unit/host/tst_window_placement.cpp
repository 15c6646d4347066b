/*
 * Checks the whole-number arithmetic that sizes and places a window: ScaleForDpi converts a length
 * given for 96 dpi, and CenteredIn returns the top-left corner that centres a window in a work
 * area.
 */
#include <QtTest>

#include "window_placement.h"

using namespace tavrin::host;

class TestWindowPlacement : public QObject {
  Q_OBJECT

 private slots:
  void scalesByDpi_data() {
    QTest::addColumn<unsigned>("dpi");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("96") << 96u << 300 << 600;
    // 300 * 120 / 96 = 375, and 600 gives 750.
    QTest::newRow("120") << 120u << 375 << 750;
    QTest::newRow("144") << 144u << 450 << 900;
    QTest::newRow("truncates") << 97u << 303 << 606;  // 303.125 and 606.25
  }

  void scalesByDpi() {
    QFETCH(unsigned, dpi);
    QFETCH(int, width);
    QFETCH(int, height);
    QCOMPARE(ScaleForDpi(300, dpi), width);
    QCOMPARE(ScaleForDpi(600, dpi), height);
  }

  void centresInTheWorkArea_data() {
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    // 1920 x 1080 with a 40-pixel taskbar at the bottom: centred above the taskbar.
    QTest::newRow("taskbar excluded") << 0 << 0 << 1920 << 1040 << 735 << 70;
    // The work area's own corner is added to the offset: 1920 + (1280 - 450) / 2 = 2335, and (1024
    // - 900) / 2 = 62.
    QTest::newRow("second monitor") << 1920 << 0 << 3200 << 1024 << 2335 << 62;
    QTest::newRow("odd remainder") << 0 << 0 << 451 << 901 << 0 << 0;
    // Larger than the work area: negative offsets truncate towards zero.
    QTest::newRow("too small") << 0 << 0 << 400 << 800 << -25 << -50;
    // -1 / 2 is 0 in C++; a right shift in its place would give -1.
    QTest::newRow("too small, odd") << 0 << 0 << 449 << 899 << 0 << 0;
  }

  void centresInTheWorkArea() {
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, right);
    QFETCH(int, bottom);
    QFETCH(int, x);
    QFETCH(int, y);
    // The window is fixed at 450 x 900, which is 300 x 600 at 144 dpi.
    const Point at = CenteredIn({left, top, right, bottom}, {450, 900});
    QCOMPARE(at.x, x);
    QCOMPARE(at.y, y);
  }
};

QTEST_APPLESS_MAIN(TestWindowPlacement)
#include "tst_window_placement.moc"
