// The add-country sheet's own decisions, over recorded steps: which names it sends, which presses
// a running request swallows, which answers are its own, and what each answer leads to. Each row
// is a script of what happens and the calls it must produce.
#include <QtTest>

#include "core/providers/country_request_form.h"

using namespace tavrin;

// Runs small scripts against a CountryRequestForm whose steps are lambdas that write to a list,
// then compares that list with the expected calls. The form sends a request through its steps, and
// the script plays the answer back through onRequestFinished with a name and a result. Success
// comes out as the succeeded signal and refusal as a showError call, both recorded in the same
// list, so their order is checked as well. A second test follows the form's visible state through
// one request.
class TestCountryRequestForm : public QObject {
  Q_OBJECT

 private slots:
  void answers_data() {
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("calls");

    // The script's "=" is cut off and the rest is typed as it stands, so the form gets " Portugal
    // " with its spaces and must send "Portugal".
    QTest::newRow("trimmed name accepted") << QStringList{"= Portugal  ", "submit", "ok:Portugal"}
                                           << QStringList{"request:Portugal", "succeeded"};
    QTest::newRow("refused says so")
        << QStringList{"=Portugal", "submit", "no:Portugal"}
        << QStringList{"request:Portugal", "error:add_country_request_failed"};
    QTest::newRow("blank sends nothing") << QStringList{"=  \t ", "submit"} << QStringList{};
    QTest::newRow("nothing typed") << QStringList{"submit"} << QStringList{};
    // "busy" makes isRequesting return true before the submit, so a valid name alone is not enough
    // to send.
    QTest::newRow("another request runs")
        << QStringList{"=Portugal", "busy", "submit"} << QStringList{};
    // The answer for Spain must neither succeed nor end the wait: the refusal for Portugal that
    // follows still has to be reported.
    QTest::newRow("answer for another name")
        << QStringList{"=Portugal", "submit", "ok:Spain", "no:Portugal"}
        << QStringList{"request:Portugal", "error:add_country_request_failed"};
    QTest::newRow("answer without a request") << QStringList{"ok:Portugal"} << QStringList{};
    // The first answer ends the wait, so the repeated one finds nothing pending and adds no second
    // "succeeded".
    QTest::newRow("one answer per request")
        << QStringList{"=Portugal", "submit", "ok:Portugal", "ok:Portugal"}
        << QStringList{"request:Portugal", "succeeded"};
    // The name sent is the one matched, whatever is typed while the answer is on its way.
    QTest::newRow("edited while waiting")
        << QStringList{"=Portugal", "submit", "=Spain", "ok:Portugal"}
        << QStringList{"request:Portugal", "succeeded"};
    // A refusal leaves the typed text in place and ends the wait, so the second submit sends
    // Portugal again without new typing.
    QTest::newRow("sent again after a refusal")
        << QStringList{"=Portugal", "submit", "no:Portugal", "submit", "ok:Portugal"}
        << QStringList{"request:Portugal", "error:add_country_request_failed", "request:Portugal",
                       "succeeded"};
  }

  void answers() {
    QFETCH(QStringList, script);
    QFETCH(QStringList, calls);
    // Captured by reference in isRequesting, so a "busy" step in the middle of a script takes
    // effect at the next submit.
    bool busy = false;
    QStringList recorded;
    CountryRequestSteps steps;
    steps.isRequesting = [&] { return busy; };
    steps.request = [&](const QString& name) { recorded.append("request:" + name); };
    steps.showError = [&](const QString& key) { recorded.append("error:" + key); };
    CountryRequestForm form(steps);
    connect(&form, &CountryRequestForm::succeeded, this, [&] { recorded.append("succeeded"); });

    for (const QString& step : script) {
      if (step == "busy")
        busy = true;
      else if (step.startsWith('='))
        form.setText(step.mid(1));
      else if (step == "submit")
        form.submit();
      else if (step.startsWith("ok:"))
        form.onRequestFinished(step.mid(3), true);
      else if (step.startsWith("no:"))
        form.onRequestFinished(step.mid(3), false);
      else
        QFAIL(qPrintable("unknown step " + step));
    }
    QCOMPARE(recorded, calls);
  }

  void stateFollowsTheField() {
    CountryRequestSteps steps;
    steps.isRequesting = [] { return false; };
    steps.request = [](const QString&) {};
    steps.showError = [](const QString&) {};
    CountryRequestForm form(steps);
    QSignalSpy changes(&form, &CountryRequestForm::changed);
    form.setText("  Costa Rica ");
    QCOMPARE(form.countryName(), QStringLiteral("Costa Rica"));
    QVERIFY(form.canSubmit());
    form.submit();
    QVERIFY(form.awaitingAnswer());
    form.onRequestFinished("Costa Rica", true);
    QVERIFY(!form.awaitingAnswer());
    // Typing, submitting and the answer together give three signals. The count is taken before the
    // next setText, which would otherwise add to it.
    QCOMPARE(changes.size(), 3);
    form.setText(" ");
    QVERIFY(!form.canSubmit());
  }
};

QTEST_GUILESS_MAIN(TestCountryRequestForm)
#include "tst_country_request_form.moc"
