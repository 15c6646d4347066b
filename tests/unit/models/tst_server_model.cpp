/*
 * Checks how server records are decoded from JSON into ServerModel and written back, and which
 * shapes are refused. The records under test derive from the complete one built by fullRecord(),
 * usually by changing or removing a single key, so a failure points at that key. Where a slot has
 * a partner ending in _data, Qt Test runs the partner first to fill a table and then calls the
 * slot once per row. Lists are decoded through the same record rules, with their own handling of
 * bad entries.
 */
#include <QJsonDocument>
#include <QtTest>

#include "core/models/json_fields.h"
#include "core/models/server_model.h"
#include "core/models/user_model.h"
#include "core/utils/errors.h"

using namespace tavrin;

namespace {

// Holds every key that toJson() writes, so comparing a written record with this one catches a
// missing, renamed or extra key. It is returned by value, so a test can edit its copy without
// touching the others.
QJsonObject fullRecord() {
  return QJsonObject{{"id", 7},
                     {"name", "Frankfurt #2"},
                     {"flag", "https://cdn.example/flags/de.png"},
                     {"country", "Germany"},
                     {"server_address", "de2.vpn.example"},
                     {"username", "tunnel-user"},
                     {"password", "tunnel-secret"},
                     {"ipAddress", "203.0.113.9"}};
}

}  // namespace

// Qt Test finds the cases through the meta-object: each private slot is run as a test, apart from
// the _data slots, which only supply rows.
class TestServerModel : public QObject {
  Q_OBJECT

 private slots:
  void decodesEveryFieldAndWritesTheSameKeysBack() {
    const ServerModel server = ServerModel::fromJson(fullRecord());
    QCOMPARE(server.id, 7);
    QCOMPARE(server.name, QString("Frankfurt #2"));
    QCOMPARE(server.flag, QString("https://cdn.example/flags/de.png"));
    QCOMPARE(server.country, QString("Germany"));
    QCOMPARE(server.serverAddress, QString("de2.vpn.example"));
    QCOMPARE(server.username, QString("tunnel-user"));
    QCOMPARE(server.password, QString("tunnel-secret"));
    QCOMPARE(server.ipAddress, std::optional<QString>("203.0.113.9"));
    QCOMPARE(server.toJson(), fullRecord());
  }

  void ipAddressIsOptional_data() {
    QTest::addColumn<QJsonValue>("ipAddress");  // Undefined: key left out
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("null") << QJsonValue(QJsonValue::Null);
  }
  // Absence is not preserved: both rows decode to nullopt and are written back as an explicit
  // null, which in turn has to decode to an equal model.
  void ipAddressIsOptional() {
    QFETCH(QJsonValue, ipAddress);
    QJsonObject record = fullRecord();
    record.remove("ipAddress");
    // Only the null row puts the key back; for the absent row it stays removed.
    if (!ipAddress.isUndefined()) record.insert("ipAddress", ipAddress);
    const ServerModel server = ServerModel::fromJson(record);
    QCOMPARE(server.ipAddress, std::nullopt);
    const QJsonObject written = server.toJson();
    QVERIFY(written.contains("ipAddress"));
    QVERIFY(written.value("ipAddress").isNull());
    QCOMPARE(ServerModel::fromJson(written), server);
  }

  // A picture the app may not fetch (plain http off this machine, another scheme, no host) is
  // shown as no picture; the rest of the record is kept. Server flags and user photos share the
  // rule.
  void picturesOnlyFromAllowedAddresses_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("kept");
    QTest::newRow("https") << "https://cdn.example/de.png" << true;
    // The scheme is matched without regard to case, but the address is kept as written, upper case
    // included.
    QTest::newRow("HTTPS upper case") << "HTTPS://cdn.example/de.png" << true;
    QTest::newRow("http loopback name") << "http://localhost:8765/de.png" << true;
    QTest::newRow("http loopback v4") << "http://127.0.0.1/de.png" << true;
    QTest::newRow("http loopback v6") << "http://[::1]/de.png" << true;
    QTest::newRow("http remote") << "http://cdn.example/de.png" << false;
    // The host here is the whole of localhost.evil.example, so a check that only looked at how the
    // host begins would wrongly keep it.
    QTest::newRow("http loopback look-alike") << "http://localhost.evil.example/de.png" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("data") << "data:image/png;base64,AAAA" << false;
    QTest::newRow("qrc") << "qrc:/images/logo.png" << false;
    QTest::newRow("relative") << "flags/de.png" << false;
    // The scheme is allowed, but nothing stands between the second and third slash, so the host is
    // empty.
    QTest::newRow("no host") << "https:///de.png" << false;
    // A space cannot stand in a host name, so this is no valid URL in spite of its https scheme.
    QTest::newRow("malformed") << "https://cdn example/de.png" << false;
    QTest::newRow("empty") << "" << false;
  }
  // A refused flag decodes to an empty string, a refused photo to nullopt, because only the photo
  // is optional in its model. Name and email are compared to show that the refusal does not fail
  // the record.
  void picturesOnlyFromAllowedAddresses() {
    QFETCH(QString, url);
    QFETCH(bool, kept);
    QJsonObject record = fullRecord();
    record.insert("flag", url);
    const ServerModel server = ServerModel::fromJson(record);
    QCOMPARE(server.flag, kept ? url : QString());
    QCOMPARE(server.name, QString("Frankfurt #2"));

    const UserModel user =
        UserModel::fromJson(QJsonObject{{"id", 1}, {"email", "a@b.c"}, {"photo", url}});
    QCOMPARE(user.photo, kept ? std::optional<QString>(url) : std::nullopt);
    QCOMPARE(user.email, QString("a@b.c"));
  }

  void badRecordsAreTypeErrors_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");  // Undefined: key removed
    const QJsonValue missing(QJsonValue::Undefined);
    const QJsonValue null(QJsonValue::Null);
    // These are the seven required keys, giving two rows apiece. ipAddress is left out because it
    // may be absent or null; only a wrong type, as in the last row below, is an error for it.
    for (const char* key :
         {"id", "name", "flag", "country", "server_address", "username", "password"}) {
      QTest::addRow("%s missing", key) << QString(key) << missing;
      QTest::addRow("%s null", key) << QString(key) << null;
    }
    QTest::newRow("id as text") << "id" << QJsonValue("7");
    QTest::newRow("id fractional") << "id" << QJsonValue(7.5);
    // 1e300 has no fractional part but is far beyond the range of an int, so testing for a whole
    // number is not enough.
    QTest::newRow("id too large") << "id" << QJsonValue(1e300);
    QTest::newRow("name as number") << "name" << QJsonValue(12);
    QTest::newRow("flag as object") << "flag" << QJsonValue(QJsonObject{});
    QTest::newRow("country as array") << "country" << QJsonValue(QJsonArray{"DE"});
    QTest::newRow("server_address as bool") << "server_address" << QJsonValue(true);
    QTest::newRow("username as number") << "username" << QJsonValue(1);
    QTest::newRow("password as number") << "password" << QJsonValue(1234);
    QTest::newRow("ipAddress as number") << "ipAddress" << QJsonValue(3405803785.0);
  }
  // Tries the bad record on its own first, then between two sound ones, then in a list where
  // nothing sound is left.
  void badRecordsAreTypeErrors() {
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QJsonObject record = fullRecord();
    if (value.isUndefined()) {
      record.remove(key);
    } else {
      record.insert(key, value);
    }
    QVERIFY_THROWS_EXCEPTION(TypeError, ServerModel::fromJson(record));
    // In a list, a bad record is left out and its key reported; the sound ones stay, in order.
    QJsonObject last = fullRecord();
    // A different id tells the last record from the first: ids 7, bad, 9 must come out as 7, 9, so
    // servers[1] is 9.
    last.insert("id", 9);
    QStringList skipped;
    const QList<ServerModel> servers =
        ServerModel::listFromJson(QJsonArray{fullRecord(), record, last}, &skipped);
    QCOMPARE(servers.size(), 2);
    QCOMPARE(servers[1].id, 9);
    // One entry per skipped record, naming the key that failed rather than the record's position.
    QCOMPARE(skipped, QStringList{key});
    // A list of nothing but bad records still fails.
    QVERIFY_THROWS_EXCEPTION(TypeError, ServerModel::listFromJson(QJsonArray{record, record}));
  }

  void typeErrorsNeverCarryTheValue() {
    QJsonObject record = fullRecord();
    // The secret sits inside a value of the wrong type, so decoding fails on this very key and the
    // message has every chance to quote it.
    record.insert("password", QJsonArray{"tunnel-secret"});
    try {
      ServerModel::fromJson(record);
      QFAIL("decoded");
    } catch (const TypeError& error) {
      QVERIFY(error.message().contains("password"));
      QVERIFY(!error.message().contains("tunnel-secret"));
    }
  }

  void listsRoundTrip() {
    QJsonObject second = fullRecord();
    second.insert("id", 8);
    // Leaves one record with an address and one without, so the round trip through text covers
    // both forms in the same list.
    second.remove("ipAddress");
    const QList<ServerModel> servers = ServerModel::listFromJson(QJsonArray{fullRecord(), second});
    QCOMPARE(servers.size(), 2);
    QCOMPARE(servers[1].id, 8);
    const QString text = QJsonDocument(ServerModel::listToJson(servers)).toJson();
    QCOMPARE(ServerModel::listFromJson(json::parse(text)), servers);
    // An empty list is valid and gives an empty result, unlike a list whose entries are all bad,
    // which throws.
    QCOMPARE(ServerModel::listFromJson(QJsonArray{}), QList<ServerModel>{});
  }

  void nonListsAndMalformedTextFail() {
    QVERIFY_THROWS_EXCEPTION(TypeError, ServerModel::listFromJson(QJsonValue(fullRecord())));
    // The single element is not an object, so this is again a list with no sound record.
    QVERIFY_THROWS_EXCEPTION(TypeError, ServerModel::listFromJson(QJsonArray{1}));
    QVERIFY_THROWS_EXCEPTION(TypeError, ServerModel::fromJson(QJsonValue("server")));
    QVERIFY_THROWS_EXCEPTION(FormatError, json::parse("[{\"id\": 1,"));
    QVERIFY_THROWS_EXCEPTION(FormatError, json::parse(""));
    QVERIFY_THROWS_EXCEPTION(FormatError, json::parse("1, 2"));
    // A lone value with spaces around it is a complete JSON text, whereas "1, 2" above has
    // something left over after its first value.
    QCOMPARE(json::parse(" 5 "), QJsonValue(5));
  }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include has to follow
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestServerModel)
#include "tst_server_model.moc"
