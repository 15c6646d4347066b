// Colour and duration helpers, and the text styles.
#include <QtTest>

#include "core/resources/theme.h"
#include "core/utils/extensions.h"

using namespace tavrin;

// Pins down the exact results of small helpers that the interface draws with: alpha from an
// opacity, a duration as text, an icon recoloured, and shared text styles. The table tests feed
// one value per row and compare the result, with rows chosen where rounding or wrapping would give
// another answer. The helpers are static calls, so the tests need no set-up and no order.
class TestExtensions : public QObject {
  Q_OBJECT

 private slots:
  void applyOpacityTruncatesTheAlpha_data() {
    QTest::addColumn<double>("opacity");
    QTest::addColumn<int>("alpha");
    QTest::newRow("risk border 15 %") << 0.15 << 38;
    // 0.05 x 255 = 12.75, which truncates to 12 where rounding would give 13.
    QTest::newRow("risk fill 5 %") << 0.05 << 12;
    QTest::newRow("processing 70 %") << 0.7 << 178;
    QTest::newRow("opaque") << 1.0 << 255;
    QTest::newRow("clear") << 0.0 << 0;
  }
  void applyOpacityTruncatesTheAlpha() {
    QFETCH(double, opacity);
    QFETCH(int, alpha);
    const QColor result = ColorExtension::applyOpacity(QColor::fromRgba(0xFFE25A5A), opacity);
    QCOMPARE(result.alpha(), alpha);
    // The mask drops the alpha byte, so this compares red, green and blue alone: changing the
    // opacity must not touch them.
    QCOMPARE(result.rgb() & 0xFFFFFF, 0xE25A5Au);
  }

  void formatTime_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "00:00:00";
    QTest::newRow("one hour two minutes five") << qint64(3725) << "01:02:05";
    // 25 x 3600 + 59 seconds stays 25 hours; a clock-style format would wrap to 01:00:59.
    QTest::newRow("not wrapped at a day") << qint64(25 * 3600 + 59) << "25:00:59";
    QTest::newRow("three digits from 100 hours") << qint64(100 * 3600) << "100:00:00";
    QTest::newRow("last second of an hour") << qint64(3599) << "00:59:59";
  }
  void formatTime() {
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(DurationExtension::formatTime(std::chrono::seconds(seconds)), text);
  }

  void colorFilterPaintsOverTheShapeOnly() {
    // One opaque black pixel beside one transparent pixel: the first must turn white, the second
    // must stay fully transparent.
    QImage icon(2, 1, QImage::Format_ARGB32_Premultiplied);
    icon.setPixelColor(0, 0, QColor(0, 0, 0, 255));
    icon.setPixelColor(1, 0, Qt::transparent);
    const QImage tinted = ColorExtension::colorFilter(icon, Qt::white);
    QCOMPARE(tinted.pixelColor(0, 0), QColor(Qt::white));
    QCOMPARE(tinted.pixelColor(1, 0).alpha(), 0);
  }

  void stylesAreBuiltOnce() {
    // Compares addresses, not contents: both calls must return a reference to the same object.
    QCOMPARE(&TavrinVpnStyles::titleLarge(), &TavrinVpnStyles::titleLarge());
    QCOMPARE(TavrinVpnStyles::buttonTextVariant().letterSpacing, 0.15);
    QVERIFY(TavrinVpnStyles::footerLink().underline);
    QCOMPARE(TavrinVpnStyles::securityTitleText().size, 28.0);
    QCOMPARE(TavrinVpnStyles::timerExtraLarge().family, QString::fromLatin1(kPoppinsFamily));
  }
};

QTEST_GUILESS_MAIN(TestExtensions)
#include "tst_extensions.moc"
