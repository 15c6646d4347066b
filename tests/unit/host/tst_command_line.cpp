/*
 * Checks how argv becomes a list of strings: the program path is dropped, the order is kept, and
 * an argument that is not valid UTF-8 turns into an empty string. The same bytes go through
 * IsValidUtf8 alone and through CollectCommandLineArguments.
 */
#include <QtTest>

#include "linux/command_line.h"

using tavrin::host::CollectCommandLineArguments;
using tavrin::host::IsValidUtf8;

class TestCommandLine : public QObject {
  Q_OBJECT

 private slots:
  void skipsTheProgramPathAndKeepsOrder() {
    // The count passed is 4: it includes the program path but not the closing null.
    const char* argv[] = {"/opt/tavrin/tavrin_vpn", "--one", "", "zwei drei", nullptr};
    QCOMPARE(CollectCommandLineArguments(4, argv),
             (std::vector<std::string>{"--one", "", "zwei drei"}));
    const char* only_program[] = {"tavrin_vpn", nullptr};
    QVERIFY(CollectCommandLineArguments(1, only_program).empty());
    // With a count of 0 there is no program path to skip, and the null argv must not be read.
    QVERIFY(CollectCommandLineArguments(0, nullptr).empty());
  }

  void invalidUtf8BecomesEmpty_data() {
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ascii") << QByteArray("plain") << true;
    QTest::newRow("two-byte") << QByteArray("\xC3\xA9") << true;
    QTest::newRow("four-byte") << QByteArray("\xF0\x9F\x98\x80") << true;
    QTest::newRow("largest code point") << QByteArray("\xF4\x8F\xBF\xBF") << true;
    QTest::newRow("lone continuation") << QByteArray("\x80") << false;
    QTest::newRow("truncated sequence") << QByteArray("a\xE2\x82") << false;
    // These two bytes would decode to 0x2F, which has a one-byte form.
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << false;
    // Would decode to U+D800.
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << false;
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
    QTest::newRow("latin-1 byte") << QByteArray("caf\xE9") << false;
  }

  void invalidUtf8BecomesEmpty() {
    QFETCH(QByteArray, argument);
    QFETCH(bool, valid);
    QCOMPARE(IsValidUtf8(argument.toStdString()), valid);
    const std::string text = argument.toStdString();
    // The argument behind the tested one shows that a bad argument keeps its place instead of
    // shifting the rest.
    const char* argv[] = {"tavrin_vpn", text.c_str(), "next", nullptr};
    const auto arguments = CollectCommandLineArguments(3, argv);
    QCOMPARE(arguments.size(), size_t(2));
    QCOMPARE(arguments[0], valid ? text : std::string());
    QCOMPARE(arguments[1], std::string("next"));
  }
};

QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
