// Layout scaling against the 390 x 844 design frame: narrow windows follow their width, wide ones
// scale uniformly with their height.
#include <QtTest>

#include "core/platform/ui_scale.h"

using namespace tavrin;

// Feeds window sizes straight to a UiScale and checks the factors behind w(), h(), r() and sp().
// Each row lists the expected width, height and radius factors, and text follows the radius one.
// The last test checks that a viewport without area is ignored.
class TestUiScale : public QObject {
  Q_OBJECT

 private slots:
  void factorsFollowTheWindow_data() {
    QTest::addColumn<QSizeF>("viewport");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<qreal>("height");
    QTest::addColumn<qreal>("radius");
    QTest::newRow("the design frame") << QSizeF(390, 844) << 1.0 << 1.0 << 1.0;
    QTest::newRow("twice the design frame") << QSizeF(780, 1688) << 2.0 << 2.0 << 2.0;
    QTest::newRow("tall and narrow") << QSizeF(390, 1688) << 1.0 << 2.0 << 1.0;
    QTest::newRow("wide: uniform with the height") << QSizeF(1560, 844) << 1.0 << 1.0 << 1.0;
    QTest::newRow("wide and low") << QSizeF(1280, 422) << 0.5 << 0.5 << 0.5;
    // 300/600 is 0.5, above the frame's 390/844 (about 0.46), so this counts as wide: all factors
    // are about 0.71, not the 0.77 of 300/390.
    QTest::newRow("slightly wide") << QSizeF(300, 600) << 600.0 / 844 << 600.0 / 844 << 600.0 / 844;
  }
  void factorsFollowTheWindow() {
    QFETCH(QSizeF, viewport);
    QFETCH(qreal, width);
    QFETCH(qreal, height);
    QFETCH(qreal, radius);
    UiScale scale(nullptr);
    scale.setViewport(viewport);
    QCOMPARE(scale.w(100), 100 * width);
    QCOMPARE(scale.h(100), 100 * height);
    QCOMPARE(scale.r(100), 100 * radius);
    QCOMPARE(scale.sp(10), 10 * radius);
  }

  void anEmptyViewportChangesNothing() {
    UiScale scale(nullptr);
    scale.setViewport(QSizeF(780, 1688));
    QSignalSpy changed(&scale, &UiScale::scaleChanged);
    // A zero width is enough to be ignored, and the factor 2.0 stays.
    scale.setViewport(QSizeF(0, 500));
    QCOMPARE(changed.size(), 0);
    QCOMPARE(scale.widthFactor(), 2.0);
  }
};

QTEST_GUILESS_MAIN(TestUiScale)
#include "tst_ui_scale.moc"
