// The placeholder shimmer as drawn: with the band pinned, a placeholder is the gradient's colour
// through the box's shape over white, never darkened by the box itself showing under the band.
// The gradient is a shader effect, so this needs a scene graph that runs shaders (CTest starts it
// on a virtual X display with Mesa's OpenGL); on the software renderer it says so and skips.
#include <QSGRendererInterface>
#include <QtTest>

#include "qml_fixture.h"

using namespace tavrin;

class TestShimmer : public QObject {
  Q_OBJECT

 private slots:
  void placeholdersShowOnlyThroughTheBand() {
    test::QmlFixture qml;
    QQuickItem* shimmer = qml.load(R"(
      ShimmerWrapper {
        sweeping: false
        _offset: 0
        ShimmerBox { width: 200; height: 40; borderRadius: 0 }
      })");
    QVERIFY(shimmer);
    QVERIFY(QTest::qWaitForWindowExposed(&qml.window));
    if (qml.window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
      QSKIP("the software scene graph draws no shader effects");
    }
    const QImage frame = qml.window.grabWindow();

    // The box's alpha 0x33 times the gradient's alpha, main text colour 0x1F over white.
    const auto red = [](int gradientAlpha) {
      const double alpha = (0x33 / 255.0) * (gradientAlpha / 255.0);
      return 255 * (1 - alpha) + 0x1F * alpha;
    };
    // Beside the band the gradient is at its darkest, 0x99.
    const int outside = frame.pixelColor(10, 20).red();
    QVERIFY2(qAbs(outside - red(0x99)) <= 3, qPrintable(QString::number(outside)));
    // The band's centre is at its lightest, 0x33; the gradient texture blurs the peak a little.
    const int centre = frame.pixelColor(100, 20).red();
    QVERIFY2(centre >= red(0x66) - 3 && centre <= red(0x33) + 3,
             qPrintable(QString::number(centre)));
  }
};

QTEST_MAIN(TestShimmer)
#include "tst_shimmer.moc"
