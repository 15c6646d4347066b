// The shared buttons: colours, loading and disabled states, and taps.
#include <QtTest>

#include "core/resources/theme.h"
#include "qml_fixture.h"

using namespace tavrin;

class TestComponents : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::QmlFixture> qml_;

  static void tap(QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, {}, centre.toPoint());
  }

 private slots:
  void init() { qml_ = std::make_unique<test::QmlFixture>(); }
  void cleanup() { qml_.reset(); }

  void softButtonWhileLoadingStaysGreenAndIgnoresTaps() {
    QQuickItem* button = qml_->load(R"(
      SoftRoundedButton {
        property int taps: 0
        width: 300
        text: "Continue"
        isLoading: true
        action: () => taps++
      })");
    QVERIFY(button);
    QCOMPARE(button->property("color").value<QColor>(), Palette::accentGreen());
    auto* spinner = button->findChild<QQuickItem*>("spinner");
    QVERIFY(spinner && spinner->isVisible());
    tap(button);
    QCOMPARE(button->property("taps").toInt(), 0);

    button->setProperty("isLoading", false);
    QVERIFY(!spinner->isVisible());
    tap(button);
    QCOMPARE(button->property("taps").toInt(), 1);
  }

  void buttonsWithoutActionLookDisabled_data() {
    QTest::addColumn<QByteArray>("qml");
    QTest::newRow("soft") << QByteArray("SoftRoundedButton { width: 200; text: \"Go\" }");
    QTest::newRow("rounded") << QByteArray("RoundedFilledButton { width: 200; text: \"Go\" }");
  }
  void buttonsWithoutActionLookDisabled() {
    QFETCH(QByteArray, qml);
    QQuickItem* button = qml_->load(qml);
    QVERIFY(button);
    QCOMPARE(button->property("color").value<QColor>(), Palette::border());
    QVERIFY(!button->property("interactive").toBool());
    tap(button);  // nothing to call, nothing breaks
  }

  void roundedButtonTakesItsVariantsColour_data() {
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QColor>("color");
    QTest::newRow("primary") << "primary" << Palette::accentGreen();
    QTest::newRow("secondary") << "secondary" << Palette::warningRed();
  }
  void roundedButtonTakesItsVariantsColour() {
    QFETCH(QString, variant);
    QFETCH(QColor, color);
    QQuickItem* button = qml_->load(R"(
      RoundedFilledButton {
        property int taps: 0
        text: "Protect me now"
        action: () => taps++
      })");
    QVERIFY(button);
    button->setProperty("variant", variant);
    QCOMPARE(button->property("color").value<QColor>(), color);
    tap(button);
    QCOMPARE(button->property("taps").toInt(), 1);
  }
};

QTEST_MAIN(TestComponents)
#include "tst_components.moc"
