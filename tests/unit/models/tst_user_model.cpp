/*
 * Checks how user records are decoded, written back and turned into a display name. Rows are made
 * from a complete record with one key replaced or removed, then passed through
 * UserModel::fromJson(). Two kinds of bad input are kept apart: a value of the wrong JSON type
 * fails the whole record with a TypeError, while an unknown registration source given as text
 * merely leaves that field empty. The display name is tested through decoded records too, so
 * trimming and fallback are seen as a caller would see them.
 */
#include <QtTest>

#include "core/models/user_model.h"
#include "core/utils/errors.h"

using namespace tavrin;

namespace {

// Every optional key is filled in here, since a missing one would be written back as null and the
// comparison in decodesAndWritesBack() would fail.
QJsonObject fullRecord() {
  return QJsonObject{{"id", 42},
                     {"firstName", "Ada"},
                     {"lastName", "Lovelace"},
                     {"email", "ada@example.org"},
                     {"photo", "https://cdn.example/ada.png"},
                     {"registeredBy", "GOOGLE"}};
}

// Gives the full record with one key changed; an Undefined value means that the key is removed.
// For example, with("id", QJsonValue::Undefined) yields a record without an id, while
// QJsonValue::Null keeps the key and sets it to null.
QJsonObject with(const QString& key, const QJsonValue& value) {
  QJsonObject record = fullRecord();
  if (value.isUndefined()) {
    record.remove(key);
  } else {
    record.insert(key, value);
  }
  return record;
}

using Source = std::optional<RegistrationSource>;

}  // namespace

class TestUserModel : public QObject {
  Q_OBJECT

 private slots:
  void decodesAndWritesBack() {
    const UserModel user = UserModel::fromJson(fullRecord());
    QCOMPARE(user.id, 42);
    QCOMPARE(user.firstName, std::optional<QString>("Ada"));
    QCOMPARE(user.lastName, std::optional<QString>("Lovelace"));
    QCOMPARE(user.email, QString("ada@example.org"));
    QCOMPARE(user.photo, std::optional<QString>("https://cdn.example/ada.png"));
    QCOMPARE(user.registeredBy, Source(RegistrationSource::google));
    QCOMPARE(user.toJson(), fullRecord());
  }

  void optionalKeysAbsentOrNull_data() {
    QTest::addColumn<QJsonValue>("value");
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("null") << QJsonValue(QJsonValue::Null);
  }
  void optionalKeysAbsentOrNull() {
    QFETCH(QJsonValue, value);
    // Starts from the two required keys alone, so the absent row needs no removal and also shows
    // that id and email are enough for a valid record.
    QJsonObject record{{"id", 1}, {"email", "a@b.c"}};
    if (!value.isUndefined()) {
      for (const char* key : {"firstName", "lastName", "photo", "registeredBy"}) {
        record.insert(key, value);
      }
    }
    const UserModel user = UserModel::fromJson(record);
    QCOMPARE(user.firstName, std::nullopt);
    QCOMPARE(user.lastName, std::nullopt);
    QCOMPARE(user.photo, std::nullopt);
    QCOMPARE(user.registeredBy, std::nullopt);
    const QJsonObject written = user.toJson();
    for (const char* key : {"firstName", "lastName", "photo", "registeredBy"}) {
      // value() returns Undefined for a key that is not there, and isNull() is false for that, so
      // this also proves the key was written. The key is passed as the message to show which one
      // failed.
      QVERIFY2(written.value(key).isNull(), key);
    }
    QCOMPARE(UserModel::fromJson(written), user);
  }

  void badRecordsAreTypeErrors_data() {
    // The column holds whole records, not key and value, because with() has already applied the
    // change when the row is built.
    QTest::addColumn<QJsonObject>("record");
    QTest::newRow("id missing") << with("id", QJsonValue::Undefined);
    QTest::newRow("id null") << with("id", QJsonValue::Null);
    QTest::newRow("id as text") << with("id", "42");
    QTest::newRow("id fractional") << with("id", 4.2);
    QTest::newRow("email missing") << with("email", QJsonValue::Undefined);
    QTest::newRow("email null") << with("email", QJsonValue::Null);
    QTest::newRow("email as number") << with("email", 5);
    // Optional keys may be absent or null, but a value that is present still has to be of the
    // right type.
    QTest::newRow("firstName as number") << with("firstName", 1);
    QTest::newRow("lastName as bool") << with("lastName", false);
    QTest::newRow("photo as object") << with("photo", QJsonObject{});
    QTest::newRow("registeredBy as number") << with("registeredBy", 2);
    // The array holds a valid name, yet it is not unwrapped: only text is looked up as a source.
    QTest::newRow("registeredBy as array") << with("registeredBy", QJsonArray{"GOOGLE"});
  }
  void badRecordsAreTypeErrors() {
    QFETCH(QJsonObject, record);
    QVERIFY_THROWS_EXCEPTION(TypeError, UserModel::fromJson(record));
  }

  void registeredByParsesExactWireTextOnly_data() {
    QTest::addColumn<QJsonValue>("text");
    QTest::addColumn<Source>("expected");
    QTest::newRow("APPLE") << QJsonValue("APPLE") << Source(RegistrationSource::apple);
    QTest::newRow("GOOGLE") << QJsonValue("GOOGLE") << Source(RegistrationSource::google);
    QTest::newRow("APPLICATION") << QJsonValue("APPLICATION")
                                 << Source(RegistrationSource::application);
    // From here on the text is close to a known name or plainly different, and neither case
    // folding nor trimming may rescue it: " GOOGLE" gives nothing.
    QTest::newRow("lower case") << QJsonValue("google") << Source();
    QTest::newRow("mixed case") << QJsonValue("Apple") << Source();
    QTest::newRow("padded") << QJsonValue(" GOOGLE") << Source();
    QTest::newRow("unknown") << QJsonValue("FACEBOOK") << Source();
    QTest::newRow("empty") << QJsonValue("") << Source();
  }
  void registeredByParsesExactWireTextOnly() {
    // Kept as a QJsonValue so the same cell can go into the record and, as a string, straight to
    // tryParse(); both routes must agree.
    QFETCH(QJsonValue, text);
    QFETCH(Source, expected);
    // Never fails the record.
    const UserModel user = UserModel::fromJson(with("registeredBy", text));
    QCOMPARE(user.registeredBy, expected);
    QCOMPARE(registration_source::tryParse(text.toString()), expected);
  }

  // Lets a caller pass on an optional text as it is, without testing it first.
  void tryParseOfNothingIsNothing() {
    QCOMPARE(registration_source::tryParse(std::nullopt), Source());
  }

  void displayName_data() {
    QTest::addColumn<QJsonValue>("firstName");
    QTest::addColumn<QJsonValue>("lastName");
    QTest::addColumn<QString>("expected");
    // Null decodes to nullopt, so these rows cover a name that is not there, as opposed to one
    // that is empty or blank.
    const QJsonValue none(QJsonValue::Null);
    const QString fallback = UserModel::kDisplayNameFallback;
    QTest::newRow("both") << QJsonValue("Ada") << QJsonValue("Lovelace") << "Ada Lovelace";
    // Each part is trimmed before joining: "  Ada " becomes "Ada", then one space and "Lovelace"
    // follow.
    QTest::newRow("padded first, last")
        << QJsonValue("  Ada ") << QJsonValue("Lovelace") << "Ada Lovelace";
    QTest::newRow("first only") << QJsonValue("Ada") << none << "Ada";
    QTest::newRow("last only, padded") << none << QJsonValue("\tLovelace  ") << "Lovelace";
    // A part that is blank after trimming counts as missing, so nothing is left here and the
    // fallback is used.
    QTest::newRow("blank first, no last") << QJsonValue("   ") << none << fallback;
    // No separating space may be left in front when the first part drops out.
    QTest::newRow("blank first, last") << QJsonValue(" ") << QJsonValue("Lovelace") << "Lovelace";
    QTest::newRow("empty both") << QJsonValue("") << QJsonValue("") << fallback;
    QTest::newRow("none") << none << none << fallback;
    // Trimming works on the ends only, so the space inside "Mary Ann" survives.
    QTest::newRow("inner spaces kept")
        << QJsonValue("Mary Ann") << QJsonValue("Evans") << "Mary Ann Evans";
  }
  void displayName() {
    QFETCH(QJsonValue, firstName);
    QFETCH(QJsonValue, lastName);
    QFETCH(QString, expected);
    QJsonObject record = fullRecord();
    record.insert("firstName", firstName);
    record.insert("lastName", lastName);
    QCOMPARE(UserModel::fromJson(record).displayName(), expected);
  }
};

// As the record tests use no sockets or windows, a plain QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestUserModel)
#include "tst_user_model.moc"
