// The e-mail address check: the shapes it accepts and the near misses it refuses.
#include <QtTest>

#include "core/services/validator_service.h"

using tavrin::ValidatorService;

// Feeds a table of addresses to ValidatorService::isValidEmail and compares the yes or no it
// returns. Many refused rows differ from an accepted one in a single detail, so a failing row
// points at the rule that moved. The rows are written out by hand, except for the Unicode spaces,
// which a loop places both in a bare local part and inside quotes.
class TestValidatorService : public QObject {
  Q_OBJECT

 private slots:
  void isValidEmail_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    QTest::newRow("ordinary") << "user@example.com" << true;
    QTest::newRow("shortest") << "a@bc.de" << true;
    QTest::newRow("dotted local part and subdomains") << "first.last@mail.example.co.uk" << true;
    QTest::newRow("plus, hyphen, underscore, digits") << "user+tag_1-x@my-domain9.io" << true;
    QTest::newRow("upper case both sides") << "John.DOE@Example.COM" << true;
    QTest::newRow("quoted local part with a space") << "\"john doe\"@example.com" << true;
    QTest::newRow("bracketed IPv4 literal") << "user@[192.168.0.1]" << true;
    QTest::newRow("bracketed one-digit groups") << "user@[1.2.3.4]" << true;

    QTest::newRow("domain without a dot") << "user@localhost" << false;
    QTest::newRow("two dots in a row in the local part") << "first..last@example.com" << false;
    QTest::newRow("single-letter top-level label") << "user@example.c" << false;
    QTest::newRow("numeric top-level label") << "user@example.123" << false;
    QTest::newRow("space in an unquoted local part") << "john doe@example.com" << false;
    QTest::newRow("leading dot in the local part") << ".user@example.com" << false;
    QTest::newRow("trailing dot in the local part") << "user.@example.com" << false;
    QTest::newRow("IPv4 literal with three groups") << "user@[1.2.3]" << false;
    QTest::newRow("IPv4 group of four digits") << "user@[1234.1.1.1]" << false;
    // The same address is accepted above in brackets; without them it is judged as a domain name.
    QTest::newRow("unbracketed IPv4 address") << "user@192.168.0.1" << false;
    QTest::newRow("underscore in the domain") << "user@exa_mple.com" << false;
    QTest::newRow("no at sign") << "user.example.com" << false;
    QTest::newRow("two at signs") << "user@@example.com" << false;
    QTest::newRow("empty local part") << "@example.com" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("leading space") << " user@example.com" << false;
    QTest::newRow("trailing space") << "user@example.com " << false;
    // PCRE's "$" would accept this; the whole text must match.
    QTest::newRow("trailing line feed") << "user@example.com\n" << false;
    // Quotes allow an ordinary space, as in the "john doe" row above, but not a line break.
    QTest::newRow("line feed inside quotes") << "\"a\nb\"@example.com" << false;
    // Unicode spaces look like nothing or like a space; none of them belongs in an address.
    const struct {
      const char* name;
      char16_t space;
    } spaces[] = {{"no-break space", 0x00A0},     {"en quad", 0x2000},
                  {"hair space", 0x200A},         {"narrow no-break space", 0x202F},
                  {"ideographic space", 0x3000},  {"zero-width no-break space", 0xFEFF},
                  {"next line", 0x0085},          {"line separator", 0x2028},
                  {"paragraph separator", 0x2029}};
    // Nine characters with two rows each give 18 rows, named for example "en quad in the local
    // part".
    for (const auto& [name, space] : spaces) {
      // Each code point here fits in one UTF-16 unit, so a single QChar holds it. Giving them by
      // number keeps invisible characters out of the source.
      const QString s(QChar{space});
      // The name is a temporary, which is enough because newRow copies it.
      QTest::newRow(qPrintable(QStringLiteral("%1 in the local part").arg(QLatin1String(name))))
          << QStringLiteral("john") + s + QStringLiteral("doe@example.com") << false;
      QTest::newRow(qPrintable(QStringLiteral("%1 inside quotes").arg(QLatin1String(name))))
          << QStringLiteral("\"john") + s + QStringLiteral("doe\"@example.com") << false;
    }
    QTest::newRow("carriage return inside quotes") << "\"a\rb\"@example.com" << false;
  }
  void isValidEmail() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(ValidatorService::isValidEmail(text), valid);
  }
};

QTEST_GUILESS_MAIN(TestValidatorService)
#include "tst_validator_service.moc"
