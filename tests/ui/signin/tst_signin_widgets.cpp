// The code field and the resend countdown on their own: what they keep, what they call, and how
// they behave while the window is hidden.
#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

#include "qml_fixture.h"

using namespace tavrin;

class TestSignInWidgets : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::QmlFixture> qml_;

  void tap(QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, {}, centre.toPoint());
  }

  void type(const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(&qml_->window, *c);
  }

  // The items below `root` named `name`, in painting order (a Repeater's items are no QObject
  // children).
  static QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> found;
    for (QQuickItem* child : root->childItems()) {
      if (child->objectName() == name) found.append(child);
      found.append(itemsNamed(child, name));
    }
    return found;
  }

  // The scale of each box's character, in order.
  static QList<qreal> glyphScales(QQuickItem* code) {
    QList<qreal> scales;
    for (QQuickItem* cursor : itemsNamed(code, "cursor")) {
      for (QQuickItem* sibling : cursor->parentItem()->childItems()) {
        if (sibling->inherits("QQuickText")) scales.append(sibling->scale());
      }
    }
    return scales;
  }

 private slots:
  void init() { qml_ = std::make_unique<test::QmlFixture>(); }
  void cleanup() { qml_.reset(); }

  void codeInputKeepsSixCharactersAndReportsEachChange() {
    QQuickItem* code = qml_->load(R"(
      CodeInput {
        property var changes: []
        property int accepts: 0
        width: 390
        onChanged: (text) => changes = changes.concat([text])
        onAccepted: accepts++
      })");
    QVERIFY(code);
    QQuickItem* field = code->findChild<QQuickItem*>("codeField");
    const QList<QQuickItem*> cursors = itemsNamed(code, "cursor");
    QCOMPARE(cursors.size(), 6);
    QVERIFY(!cursors[0]->isVisible());  // no focus, no cursor

    tap(code);
    QVERIFY(field->hasActiveFocus());
    QVERIFY(cursors[0]->isVisible());
    type("a1");
    QVERIFY(!cursors[0]->isVisible());
    QVERIFY(cursors[2]->isVisible());
    // A new character grows into its box.
    QVERIFY(glyphScales(code)[1] < 1);
    QTRY_COMPARE(glyphScales(code)[1], 1.0);

    type("b2c3d4");
    QCOMPARE(code->property("text").toString(), QStringLiteral("a1b2c3"));
    QTest::keyClick(&qml_->window, Qt::Key_Return);
    QCOMPARE(code->property("accepts").toInt(), 1);
    QCOMPARE(code->property("changes").toStringList(),
             (QStringList{"a", "a1", "a1b", "a1b2", "a1b2c", "a1b2c3"}));

    // A click inside the field leaves the cursor at the end, where the next box waits.
    QTest::keyClick(&qml_->window, Qt::Key_Backspace);
    tap(code);
    QCOMPARE(field->property("cursorPosition").toInt(), 5);
    QVERIFY(cursors[5]->isVisible());
  }

  // Codes are pasted as the e-mail shows them, often in groups: the separators go, not the last
  // characters, and the field reports only the clean text.
  void pastedCodeDropsSpacesAndDashes_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");
    QTest::newRow("dash") << "123-456"
                          << "123456";
    QTest::newRow("space") << "123 456"
                           << "123456";
    QTest::newRow("spaced out, with a line break") << " 12 34 56\n"
                                                   << "123456";
    QTest::newRow("longer than six") << "123-456-789"
                                     << "123456";
  }
  void pastedCodeDropsSpacesAndDashes() {
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    QQuickItem* code = qml_->load(R"(
      CodeInput {
        property var changes: []
        width: 390
        onChanged: (text) => changes = changes.concat([text])
      })");
    QVERIFY(code);
    tap(code);
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(&qml_->window, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(code->property("text").toString(), kept);
    QCOMPARE(code->property("changes").toStringList(), QStringList{kept});
    // Typed separators go the same way; a seventh character does not go in.
    QTest::keyClick(&qml_->window, Qt::Key_Backspace);
    type("- 7");
    QCOMPARE(code->property("text").toString(), kept.left(5) + "7");
    type("8");
    QCOMPARE(code->property("text").toString(), kept.left(5) + "7");
  }

  void noCharacterAnimatesWhileTheWindowIsHidden() {
    QQuickItem* code = qml_->load("CodeInput { width: 390 }");
    QVERIFY(code);
    qml_->window.hide();
    code->setProperty("text", QStringLiteral("12"));
    QCOMPARE(glyphScales(code).mid(0, 2), (QList<qreal>{1.0, 1.0}));
  }

  void resendLinkCallsTheActionOnceAndRestartsTheCountdown() {
    QQuickItem* timer = qml_->load(R"(
      ResendCodeTimer {
        property int resends: 0
        width: 390
        interval: 5
        action: () => resends++
      })");
    QVERIFY(timer);
    QQuickItem* link = timer->findChild<QQuickItem*>("resendLink");
    QCOMPARE(timer->property("secondsLeft").toInt(), 60);
    QVERIFY(!link->isVisible());
    QMetaObject::invokeMethod(timer, "resend");  // still counting: nothing happens
    QCOMPARE(timer->property("resends").toInt(), 0);

    // The countdown is a clock: it keeps time while the window is hidden.
    qml_->window.hide();
    QTRY_VERIFY(link->isVisible());
    QCOMPARE(timer->property("secondsLeft").toInt(), 0);
    qml_->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&qml_->window));

    link->forceActiveFocus();
    QTest::keyClick(&qml_->window, Qt::Key_Space);
    QCOMPARE(timer->property("resends").toInt(), 1);
    QVERIFY(timer->property("counting").toBool());
    QVERIFY(timer->findChild<QQuickItem*>("countdown")->hasActiveFocus());
    QCOMPARE(timer->property("secondsLeft").toInt(), 60);
    QVERIFY(!link->isVisible());
    QTRY_VERIFY(link->isVisible());
    tap(link);
    QCOMPARE(timer->property("resends").toInt(), 2);
  }
};

QTEST_MAIN(TestSignInWidgets)
#include "tst_signin_widgets.moc"
