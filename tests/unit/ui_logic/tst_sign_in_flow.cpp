// The sign-in screens' own decisions, over recorded steps: what each press sends (trimmed or
// cleaned), which presses a running step swallows, which outcomes belong to the screen, and where
// they lead. Each row is a script of what happens and the calls it must produce.
#include <QtTest>

#include "core/providers/sign_in_flow.h"

using namespace tavrin;

namespace {

// Steps that note each call as one line of text.
struct Recorder {
  // Read through isBusy at the moment the flow asks, so a script can switch it between two
  // presses. Sending a request does not set it; only the "busy" step does.
  bool busy = false;
  // One line per call, in the order made. A row compares the whole list, so an extra, missing or
  // reordered call fails it.
  QStringList calls;

  // The functions capture this, so the Recorder must stay in place for as long as the flow may
  // call them. The tests declare it before the flow, which means it is destroyed after it.
  SignInSteps steps() {
    SignInSteps s;
    s.isBusy = [this] { return busy; };
    s.sendCode = [this](const QString& email) { calls.append("send:" + email); };
    s.verifyCode = [this](const QString& code, const QString& device, const QString& email) {
      calls.append(QStringList{"verify:" + code, device, email}.join('|'));
    };
    s.resendCode = [this](const QString& email) { calls.append("resend:" + email); };
    s.signInWithGoogle = [this] { calls.append("google"); };
    s.cancelGoogle = [this] { calls.append("cancel"); };
    // The query's size is noted beside the two values read from it, so an additional entry would
    // change the line even if email and device are right.
    s.pushNamed = [this](const QString& name, const QVariantMap& query) {
      calls.append(QStringList{"push:" + name, query.value("email").toString(),
                               query.value("device").toString(), QString::number(query.size())}
                       .join('|'));
    };
    s.go = [this](const QString& location) { calls.append("go:" + location); };
    return s;
  }
};

// "busy" and "idle" switch the running step; "=text" types into the field; the rest name a press
// or an outcome.
void runLogin(LoginFlow& flow, Recorder& recorder, const QStringList& script) {
  // Outcomes are fed in by hand, so no request really runs. QFAIL on a misspelt step returns from
  // this helper only: the caller still goes on to its comparison, but the test is already marked
  // as failed.
  for (const QString& step : script) {
    if (step == "busy")
      recorder.busy = true;
    else if (step == "idle")
      recorder.busy = false;
    else if (step.startsWith('='))
      flow.setEmail(step.mid(1));
    else if (step == "continue")
      flow.continueWithEmail();
    else if (step == "google")
      flow.continueWithGoogle();
    else if (step == "cancel")
      flow.cancelGoogle();
    else if (step == "codeSent")
      flow.onCodeRequestFinished(true);
    else if (step == "codeRefused")
      flow.onCodeRequestFinished(false);
    else if (step == "googleIn")
      flow.onGoogleSignInFinished(true);
    else if (step == "googleOut")
      flow.onGoogleSignInFinished(false);
    else
      QFAIL(qPrintable("unknown step " + step));
  }
}

// Same scheme as runLogin, with the code as the field: "in" and "out" report a verification that
// succeeded or failed.
void runVerify(VerifyCodeFlow& flow, Recorder& recorder, const QStringList& script) {
  for (const QString& step : script) {
    if (step == "busy")
      recorder.busy = true;
    else if (step == "idle")
      recorder.busy = false;
    else if (step.startsWith('='))
      flow.setCode(step.mid(1));
    else if (step == "verify")
      flow.verify();
    else if (step == "resend")
      flow.resend();
    else if (step == "in")
      flow.onVerifyFinished(true);
    else if (step == "out")
      flow.onVerifyFinished(false);
    else
      QFAIL(qPrintable("unknown step " + step));
  }
}

}  // namespace

// Each _data slot supplies the rows for the slot of the same name, which builds a new Recorder and
// flow per row, so nothing carries over between scripts.
class TestSignInFlow : public QObject {
  Q_OBJECT

 private slots:
  void login_data() {
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("calls");
    // No login step sets a device, so WINDOWS has to come from the flow itself. The final 2 is the
    // number of query entries, email and device.
    const QString codeScreen = "push:verify-code|user@tavrin.test|WINDOWS|2";

    QTest::newRow("address trimmed, code sent, code screen")
        << QStringList{"=  user@tavrin.test ", "continue", "codeSent"}
        << QStringList{"send:user@tavrin.test", codeScreen};
    QTest::newRow("code refused stays")
        << QStringList{"=user@tavrin.test", "continue", "codeRefused"}
        << QStringList{"send:user@tavrin.test"};
    // An empty field stops the press, while the next row's three spaces let it through and arrive
    // trimmed to nothing.
    QTest::newRow("nothing typed sends nothing") << QStringList{"continue"} << QStringList{};
    // The check refuses it and says so; the screen does not judge the address itself.
    QTest::newRow("spaces only go to the check")
        << QStringList{"=   ", "continue"} << QStringList{"send:"};
    QTest::newRow("pressed while a step runs")
        << QStringList{"=user@tavrin.test", "busy", "continue", "google"} << QStringList{};
    // Neither outcome was preceded by a request from this flow, so neither may navigate.
    QTest::newRow("another screen's outcome")
        << QStringList{"codeSent", "googleIn"} << QStringList{};
    // The first outcome closes the request; acting on the second would open the code screen twice.
    QTest::newRow("one outcome per request")
        << QStringList{"=user@tavrin.test", "continue", "codeSent", "codeSent"}
        << QStringList{"send:user@tavrin.test", codeScreen};
    // The address sent is the one the screen opens with, whatever is typed meanwhile.
    QTest::newRow("address as sent")
        << QStringList{"=user@tavrin.test", "continue", "=other", "codeSent"}
        << QStringList{"send:user@tavrin.test", codeScreen};
    QTest::newRow("google signs in")
        << QStringList{"google", "googleIn"} << QStringList{"google", "go:/main"};
    // googleOut ends the attempt, so the googleIn after it finds nothing pending and must not lead
    // to /main.
    QTest::newRow("google declined stays")
        << QStringList{"google", "googleOut", "googleIn"} << QStringList{"google"};
    QTest::newRow("google cancelled")
        << QStringList{"google", "cancel", "googleOut"} << QStringList{"google", "cancel"};
    // Cancel is passed on only while a Google sign-in is pending: the first comes before it
    // starts, the last after it has ended.
    QTest::newRow("nothing to cancel")
        << QStringList{"cancel", "google", "googleOut", "cancel"} << QStringList{"google"};
  }

  void login() {
    QFETCH(QStringList, script);
    QFETCH(QStringList, calls);
    Recorder recorder;
    LoginFlow flow(recorder.steps());
    runLogin(flow, recorder, script);
    QCOMPARE(recorder.calls, calls);
  }

  // canContinue looks at the raw text, so a single space is enough. Setting the same text again
  // emits nothing, and googleSigningIn holds from the press until its outcome.
  void loginStateFollowsTheField() {
    Recorder recorder;
    LoginFlow flow(recorder.steps());
    QSignalSpy changes(&flow, &LoginFlow::changed);
    QVERIFY(!flow.canContinue());
    flow.setEmail(" ");
    QVERIFY(flow.canContinue());
    flow.setEmail(" ");
    QCOMPARE(changes.size(), 1);
    flow.continueWithGoogle();
    QVERIFY(flow.googleSigningIn());
    flow.onGoogleSignInFinished(false);
    QVERIFY(!flow.googleSigningIn());
  }

  void verify_data() {
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("calls");
    const QString sent = "verify:ab3456|WINDOWS|user@tavrin.test";

    QTest::newRow("six characters sign in")
        << QStringList{"=ab3456", "verify", "in"} << QStringList{sent, "go:/main"};
    QTest::newRow("wrong code stays")
        << QStringList{"=ab3456", "verify", "out"} << QStringList{sent};
    // One character below the length that sends, which the row with "ab3456" reaches.
    QTest::newRow("five characters send nothing")
        << QStringList{"=ab345", "verify"} << QStringList{};
    QTest::newRow("pressed while a step runs")
        << QStringList{"=ab3456", "busy", "verify"} << QStringList{};
    QTest::newRow("another screen's outcome") << QStringList{"in"} << QStringList{};
    // "out" has already closed the request, so the late "in" does not navigate.
    QTest::newRow("one outcome per request")
        << QStringList{"=ab3456", "verify", "out", "in"} << QStringList{sent};
    // A failure keeps the typed code: the second press sends "ab3456" again without another "="
    // step.
    QTest::newRow("retry after a failure")
        << QStringList{"=ab3456", "verify", "out", "verify", "in"}
        << QStringList{sent, sent, "go:/main"};
    // Resending needs no code, only the address given to the flow before the script.
    QTest::newRow("resend to the same address")
        << QStringList{"resend"} << QStringList{"resend:user@tavrin.test"};
  }

  void verify() {
    QFETCH(QStringList, script);
    QFETCH(QStringList, calls);
    Recorder recorder;
    VerifyCodeFlow flow(recorder.steps());
    // Address and device are set before any step because both end up in the recorded verify line.
    flow.setEmail("user@tavrin.test");
    flow.setDevice("WINDOWS");
    runVerify(flow, recorder, script);
    QCOMPARE(recorder.calls, calls);
  }

  void pastedCodesAreCleaned_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");

    QTest::newRow("dash between groups") << "123-456"
                                         << "123456";
    QTest::newRow("space between groups") << "123 456"
                                          << "123456";
    QTest::newRow("surrounding spaces") << "  123456 "
                                        << "123456";
    QTest::newRow("tabs and line breaks") << "12\t34\n56"
                                          << "123456";
    QTest::newRow("typographic dashes")
        << QString::fromUtf8("12\u20133\u201445\u22126") << "123456";
    QTest::newRow("no-break space") << QString::fromUtf8("123\u00a0456") << "123456";
    // Separators go first, then the text is cut to six. Cutting first would keep "123-45" and
    // leave only five digits.
    QTest::newRow("cut after cleaning") << "123-456-789"
                                        << "123456";
    QTest::newRow("letters kept") << "ab3456xyz"
                                  << "ab3456";
    // The dot and the underscore count towards the six characters, so the final 5 is what gets
    // cut.
    QTest::newRow("other punctuation kept") << "12.34_5"
                                            << "12.34_";
    QTest::newRow("short") << "12-"
                           << "12";
    QTest::newRow("empty") << ""
                           << "";
  }

  void pastedCodesAreCleaned() {
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    QCOMPARE(VerifyCodeFlow::cleanCode(pasted), kept);

    // The field's filter keeps the same text.
    CodeFilter filter;
    // A filter whose length was not set cuts at the same six characters as cleanCode.
    QCOMPARE(filter.clean(pasted), kept);
  }

  // Repeating the same length emits no second signal. With length 4, "12-34-56" becomes "123456"
  // and then "1234".
  void filterLengthIsTheFieldsLength() {
    CodeFilter filter;
    QSignalSpy changes(&filter, &CodeFilter::lengthChanged);
    filter.setLength(4);
    filter.setLength(4);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(filter.clean("12-34-56"), QStringLiteral("1234"));
  }
};

QTEST_GUILESS_MAIN(TestSignInFlow)
#include "tst_sign_in_flow.moc"
