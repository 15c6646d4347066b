// The framework error hook's diagnostics line: the JavaScript error type when the engine reports
// one, otherwise a fixed word; never any other part of the description.
#include <QtTest>

#include "main/app_main.h"

class TestFrameworkErrorLine : public QObject {
  Q_OBJECT

 private slots:
  void namesOnlyTheErrorType_data() {
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("type");
    // The location in front and the message behind the type are both dropped; the message can
    // quote property names and values from the running app.
    QTest::newRow("type error") << "qrc:/Tavrin/Ui/screens/LoginScreen.qml:12: TypeError: "
                                   "Cannot read property 'email' of null"
                                << "TypeError";
    QTest::newRow("reference error") << "qrc:/a.qml:3: ReferenceError: user is not defined"
                                     << "ReferenceError";
    QTest::newRow("range error") << "a.qml:1: RangeError: Invalid array length"
                                 << "RangeError";
    QTest::newRow("thrown plain error") << "qrc:/a.qml:7: Error: Cannot assign to property"
                                        << "Error";
    // No error type appears here, so the fixed word is used and the quoted details stay out.
    QTest::newRow("binding warning") << "qrc:/a.qml:5: Unable to assign [undefined] to QString"
                                     << "QQmlError";
    // The quoted value ends in "Error" on purpose: taking any word with that ending would copy a
    // user's data into the line.
    QTest::newRow("an error-like word of the data")
        << "qrc:/a.qml:9: Unable to assign \"john.doe@example.comError\" to QString"
        << "QQmlError";
    // This one has the right shape, a word ending in Error followed by a colon, so shape cannot be
    // the test; the name has to be one of the known types.
    QTest::newRow("an unknown type name") << "qrc:/a.qml:9: SecretTokenError: abc"
                                          << "QQmlError";
    // TypeError and its colon are present, but "My" stands directly before them, so the match must
    // begin at a word boundary.
    QTest::newRow("a type name inside a word") << "qrc:/a.qml:2: MyTypeError: x"
                                               << "QQmlError";
    // A known name in running text does not count without the colon that follows a reported type.
    QTest::newRow("a type name without its colon") << "value TypeError was logged"
                                                   << "QQmlError";
    QTest::newRow("empty") << ""
                           << "QQmlError";
  }

  void namesOnlyTheErrorType() {
    QFETCH(QString, description);
    QFETCH(QString, type);
    // Comparing the full line, not just its start, proves that nothing else of the description is
    // carried along.
    QCOMPARE(tavrin::frameworkErrorLine(description), QStringLiteral("Qt Quick error: ") + type);
  }
};

QTEST_GUILESS_MAIN(TestFrameworkErrorLine)
#include "tst_framework_error_line.moc"
