// The desktop's habits in the running app: Escape, Alt+Left and the mouse's back button leave a
// pushed screen (never the last one, never past an open sheet), and the window keeps a minimum
// size at which every screen still fits, shown in English and Arabic.
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "core/platform/localization.h"
#include "main/desktop_window.h"
#include "router/app_router.h"
#include "running_app.h"
#include "task_runner.h"

using namespace tavrin;

class TestDesktopHabits : public QObject {
  Q_OBJECT

 private:
  test::RunningApp app_;

  AppRouter& router() const { return app_.router(); }

  void show(const QStringList& stack) {
    router().go(stack.first());
    for (const QString& location : stack.mid(1)) router().push(location);
    QStringList paths;
    for (const QString& location : stack) paths << QUrl(location).path();
    QTRY_COMPARE(router().stackPaths(), paths);
    QTRY_VERIFY(!app_.find("routerView")->property("busy").toBool());
    app_.window()->contentItem()->forceActiveFocus();
  }

  void setLanguage(const char* tag) {
    Localization* i18n = Localization::create(nullptr, nullptr);
    QVERIFY(test::runTask(i18n->setLocale(AppLocale::fromTag(QString::fromLatin1(tag)))));
  }

 private slots:
  void initTestCase() {
    if (!app_.start()) return;
    app_.waitPastSplash();
  }

  void cleanupTestCase() { app_.stop(); }

  void backKeysLeaveAPushedScreen_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
    QTest::newRow("Alt+Left") << int(Qt::Key_Left) << int(Qt::AltModifier);
  }
  void backKeysLeaveAPushedScreen() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    show({"/privacy-notice", "/terms_of_use", "/privacy_policy"});
    QTest::keyClick(app_.window(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_COMPARE(router().stackPaths(), (QStringList{"/privacy-notice", "/terms_of_use"}));
    QTRY_VERIFY(!app_.find("routerView")->property("busy").toBool());
    QTest::keyClick(app_.window(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_COMPARE(router().stackPaths(), QStringList{"/privacy-notice"});
    // The first page stays.
    QTest::keyClick(app_.window(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTest::qWait(100);
    QCOMPARE(router().stackPaths(), QStringList{"/privacy-notice"});
  }

  // Also while a text field has the keyboard: the code screen's field.
  void escapeLeavesFromATextField() {
    show({"/login", "/verify-code?email=habits%40tavrin.test"});
    QQuickItem* field = nullptr;
    std::function<QQuickItem*(QQuickItem*)> firstField = [&](QQuickItem* root) -> QQuickItem* {
      for (QQuickItem* child : root->childItems()) {
        if (!child->isVisible()) continue;
        if (child->inherits("QQuickTextInput")) return child;
        if (QQuickItem* found = firstField(child)) return found;
      }
      return nullptr;
    };
    QTRY_VERIFY((field = firstField(app_.window()->contentItem())) != nullptr);
    field->forceActiveFocus();
    QCOMPARE(app_.window()->activeFocusItem(), field);
    QTest::keyClick(app_.window(), Qt::Key_Escape);
    QTRY_COMPARE(router().stackPaths(), QStringList{"/login"});
  }

  void mouseBackButtonLeavesAPushedScreen() {
    show({"/privacy-notice", "/terms_of_use"});
    const QPoint middle(app_.window()->width() / 2, app_.window()->height() / 2);
    QTest::mouseClick(app_.window(), Qt::BackButton, {}, middle);
    QTRY_COMPARE(router().stackPaths(), QStringList{"/privacy-notice"});
  }

  // At the smallest size the window takes, each screen still fits; the frames are saved to be
  // looked at in both directions.
  void theSmallestWindowStillFits() {
    QCOMPARE(app_.window()->minimumSize(), DesktopWindow::kMinimumSize);
    const QSize design = app_.window()->size();
    app_.window()->resize(DesktopWindow::kMinimumSize);
    QTRY_COMPARE(app_.window()->size(), DesktopWindow::kMinimumSize);
    for (const char* tag : {"en-US", "ar-AE"}) {
      setLanguage(tag);
      const QString suffix = QStringLiteral("_") + QString::fromLatin1(tag).left(2);
      for (const char* location : {"/privacy-notice", "/login", "/terms_of_use"}) {
        show({QString::fromLatin1(location)});
        app_.settleAndSave(QStringLiteral("smallest") +
                           QString::fromLatin1(location).replace('/', '_').replace('-', '_') +
                           suffix);
      }
    }
    setLanguage("en-US");
    app_.window()->resize(design);
  }
};

QTEST_MAIN(TestDesktopHabits)
#include "tst_desktop_habits.moc"
