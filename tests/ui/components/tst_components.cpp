// The shared controls: the buttons' colours, loading and disabled states, taps and long labels;
// the top bar's title and back button; the text field's edit menu.
#include <QAccessible>
#include <QClipboard>
#include <QtTest>

#include "core/resources/theme.h"
#include "core/utils/service_registry.h"
#include "qml_fixture.h"
#include "router/app_router.h"

using namespace tavrin;

class TestComponents : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::QmlFixture> qml_;

  static void tap(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), button, {}, centre.toPoint());
  }

  static QQuickItem* find(QQuickItem* root, const QString& name) {
    if (root == nullptr) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
      if (QQuickItem* found = find(child, name)) return found;
    }
    return nullptr;
  }

  static QString accessibleName(QObject* item) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
    return face ? face->text(QAccessible::Name) : QString();
  }

  // The edit menu's entry of that name (the menu lives outside the field's visual tree).
  static QObject* menuEntry(QQuickItem* field, const char* name) {
    auto* menu = field->findChild<QObject*>(QStringLiteral("editMenu"));
    return menu ? menu->findChild<QObject*>(QString::fromLatin1(name)) : nullptr;
  }

  static void trigger(QObject* entry) { QMetaObject::invokeMethod(entry, "triggered"); }

  std::shared_ptr<AppRouter> router_;

 private slots:
  void init() {
    qml_ = std::make_unique<test::QmlFixture>();
    ServiceRegistry::instance().reset();
    router_ = std::make_shared<AppRouter>(nullptr);
    ServiceRegistry::instance().registerSingleton<AppRouter>(router_);
  }
  void cleanup() {
    qml_.reset();
    ServiceRegistry::instance().reset();
    router_.reset();
  }

  // The title reaches assistive tools by its text; the back button shows a ring while it has
  // the keyboard and pops with Enter, keypad Enter or Space.
  void topBarNamesItsTitleAndShowsFocus() {
    router_->go(QStringLiteral("/terms_of_use"));
    for (int i = 0; i < 3; ++i) router_->push(QStringLiteral("/privacy_policy"));
    QQuickItem* bar = qml_->load("TopBar { width: 390; title: 'Servers'; showBack: true }");
    QVERIFY(bar);
    QCOMPARE(accessibleName(find(bar, "title")), QStringLiteral("Servers"));
    QQuickItem* back = find(bar, "backButton");
    QQuickItem* ring = find(back, "focusRing");
    QVERIFY(!ring->isVisible());
    qml_->window.requestActivate();
    back->forceActiveFocus(Qt::TabFocusReason);
    QVERIFY(ring->isVisible());
    QTest::keyClick(&qml_->window, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(&qml_->window, Qt::Key_Return);
    QTest::keyClick(&qml_->window, Qt::Key_Space);
    QCOMPARE(router_->stackPaths(), QStringList{"/terms_of_use"});
  }

  // A translation longer than its pill first shrinks, then is cut short: never wider than the
  // pill's inside.
  void longLabelsStayInsideTheirButtons_data() {
    QTest::addColumn<QByteArray>("qml");
    QTest::addColumn<qreal>("padding");
    // The longest button label among the translations, in pills as narrow as side-by-side
    // buttons get in the smallest window.
    const QByteArray longest = "'Zustimmen und fortfahren'";
    QTest::newRow("rounded") << "RoundedFilledButton { width: 150; action: () => {}; text: " +
                                    longest + " }"
                             << 22.0;
    QTest::newRow("rounded with icon")
        << "RoundedFilledButton { width: 150; icon: 'assets/icons/arrow_right.svg'; text: " +
               longest + " }"
        << 22.0;
    QTest::newRow("soft") << "SoftRoundedButton { width: 150; text: " + longest + " }" << 22.0;
    // Without texts the label is its key, still too long for this width.
    QTest::newRow("google") << QByteArray("SignInButton { width: 120 }") << 24.0;
  }
  void longLabelsStayInsideTheirButtons() {
    QFETCH(QByteArray, qml);
    QFETCH(qreal, padding);
    QQuickItem* button = qml_->load(qml);
    QVERIFY(button);
    (void)qml_->window.grabWindow();
    QQuickItem* label = find(button, "label");
    QVERIFY(label);
    QVERIFY2(label->width() <= button->width() - 2 * padding,
             qPrintable(QString::number(label->width())));
    QVERIFY(label->property("contentWidth").toReal() <= label->width() + 0.5);
    const QPointF left = label->mapToItem(button, QPointF());
    QVERIFY(left.x() >= padding - 0.5);
    QVERIFY(left.x() + label->width() <= button->width() - padding + 0.5);
  }

  // A short label keeps its size and its whole text.
  void shortLabelsAreLeftAlone() {
    QQuickItem* button = qml_->load("RoundedFilledButton { text: 'Retry'; action: () => {} }");
    QVERIFY(button);
    QQuickItem* label = find(button, "label");
    QVERIFY(!label->property("truncated").toBool());
    QCOMPARE(label->width(), label->implicitWidth());
    QCOMPARE(button->width(), label->implicitWidth() + 2 * 22.0);
  }

  // Right click opens the edit menu; each entry acts on the field's text and only when it can.
  void textFieldsHaveAnEditMenu() {
    QQuickItem* field = qml_->load("InputField { width: 300; hintText: 'Email address' }");
    QVERIFY(field);
    QQuickItem* input = find(field, "input");
    auto* menu = field->findChild<QObject*>(QStringLiteral("editMenu"));
    QVERIFY(menu);
    qml_->window.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&qml_->window));

    QGuiApplication::clipboard()->setText(QStringLiteral("pasted@tavrin.test"));
    tap(input, Qt::RightButton);
    QTRY_VERIFY(menu->property("opened").toBool());
    QVERIFY(!menuEntry(field, "cutItem")->property("enabled").toBool());
    QVERIFY(!menuEntry(field, "copyItem")->property("enabled").toBool());
    QVERIFY(!menuEntry(field, "selectAllItem")->property("enabled").toBool());
    QVERIFY(menuEntry(field, "pasteItem")->property("enabled").toBool());
    QCOMPARE(accessibleName(menuEntry(field, "pasteItem")), QStringLiteral("context_paste"));
    trigger(menuEntry(field, "pasteItem"));
    QCOMPARE(field->property("text").toString(), QStringLiteral("pasted@tavrin.test"));
    QTRY_VERIFY(!menu->property("visible").toBool());
    QCOMPARE(qml_->window.activeFocusItem(), input);

    // From the keyboard: the menu key opens it at the cursor.
    QTest::keyClick(&qml_->window, Qt::Key_Menu);
    QTRY_VERIFY(menu->property("opened").toBool());
    // Arrows walk the entries that can act (paste, then select all); Enter runs the current one.
    QTest::keyClick(&qml_->window, Qt::Key_Down);
    QTRY_VERIFY(menuEntry(field, "pasteItem")->property("highlighted").toBool());
    QTest::keyClick(&qml_->window, Qt::Key_Down);
    QTRY_VERIFY(menuEntry(field, "selectAllItem")->property("highlighted").toBool());
    QTest::keyClick(&qml_->window, Qt::Key_Return);
    QTRY_VERIFY(!menu->property("visible").toBool());
    QCOMPARE(input->property("selectedText").toString(), QStringLiteral("pasted@tavrin.test"));
    QTest::keyClick(&qml_->window, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(menu->property("opened").toBool());
    QVERIFY(menuEntry(field, "cutItem")->property("enabled").toBool());
    trigger(menuEntry(field, "cutItem"));
    QCOMPARE(field->property("text").toString(), QString());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("pasted@tavrin.test"));
    QTRY_VERIFY(!menu->property("visible").toBool());
  }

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
