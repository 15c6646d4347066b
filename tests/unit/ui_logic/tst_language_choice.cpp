// A language row's own decisions, over recorded steps: when a choice starts a switch, and which
// outcomes are the row's to act on. Each row of the table is a script and the calls it must make.
#include <QtTest>

#include "core/providers/language_choice.h"

using namespace tavrin;

// Plays scripts of choices and switch outcomes against one LanguageChoice and compares the calls
// it makes with a list. A choice emits chosen and asks the steps to switch to the row's tag; the
// outcome comes back through onSwitched. Signals and steps are recorded in one list, so the order
// between them is part of what is checked.
class TestLanguageChoice : public QObject {
  Q_OBJECT

 private slots:
  void outcomes_data() {
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("switched leaves the screen")
        << QStringList{"choose", "switched"} << QStringList{"chosen", "switch:ar-AE", "leave"};
    // The error is shown before failed is emitted, and leave is not called, so the screen stays.
    QTest::newRow("failed says so and stays")
        << QStringList{"choose", "failed"}
        << QStringList{"chosen", "switch:ar-AE", "error:language_switch_failed", "failed"};
    // With a switch already running, the choice stops before anything happens: not even chosen is
    // emitted.
    QTest::newRow("another switch runs") << QStringList{"busy", "choose"} << QStringList{};
    // Another row's switch ends: not this row's business.
    QTest::newRow("outcome without a choice") << QStringList{"switched", "failed"} << QStringList{};
    // The first outcome uses up the choice; a second one must not call leave again.
    QTest::newRow("one outcome per choice") << QStringList{"choose", "switched", "switched"}
                                            << QStringList{"chosen", "switch:ar-AE", "leave"};
    // A failure also uses up the choice but keeps the tag, so choosing again starts the full
    // sequence anew.
    QTest::newRow("chosen again after a failure")
        << QStringList{"choose", "failed", "choose", "switched"}
        << QStringList{"chosen", "switch:ar-AE", "error:language_switch_failed",
                       "failed", "chosen",       "switch:ar-AE",
                       "leave"};
  }

  void outcomes() {
    QFETCH(QStringList, script);
    QFETCH(QStringList, calls);
    bool busy = false;
    QStringList recorded;
    LanguageChoiceSteps steps;
    steps.isSwitching = [&] { return busy; };
    steps.switchTo = [&](const QString& tag) { recorded.append("switch:" + tag); };
    steps.leave = [&] { recorded.append("leave"); };
    steps.showError = [&](const QString& key) { recorded.append("error:" + key); };
    LanguageChoice choice(steps);
    // Set before the script runs, since the tag is what switchTo receives: "ar-AE" is recorded as
    // "switch:ar-AE".
    choice.setTag("ar-AE");
    connect(&choice, &LanguageChoice::chosen, this, [&] { recorded.append("chosen"); });
    connect(&choice, &LanguageChoice::failed, this, [&] { recorded.append("failed"); });

    for (const QString& step : script) {
      if (step == "busy")
        busy = true;
      else if (step == "choose")
        choice.choose();
      else if (step == "switched")
        choice.onSwitched(true);
      else if (step == "failed")
        choice.onSwitched(false);
      else
        QFAIL(qPrintable("unknown step " + step));
    }
    QCOMPARE(recorded, calls);
  }
};

QTEST_GUILESS_MAIN(TestLanguageChoice)
#include "tst_language_choice.moc"
