/*
 * Runs the preferences service over a real settings file in a temporary directory and a fake
 * secure store held in memory. Servers and the user go to the secure store, while flags, the VPN
 * start time and the window frame go to the file. Some setters are called without waiting, so a
 * case either runs the event loop through settle() or awaits the task before it looks at what was
 * stored. Cases that check the file open a second store on the same path, so that they read what
 * was written and not what the first store holds in memory.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "core/models/json_fields.h"
#include "core/platform/preferences_store.h"
#include "core/services/preferences_service.h"
#include "core/utils/errors.h"
#include "fake_secure_store.h"
#include "task_runner.h"

using namespace tavrin;
using namespace std::chrono;

namespace {

// Most fields are derived from the id, so records with different ids differ throughout and a
// mix-up shows in a plain comparison.
ServerModel server(qint64 id, const QString& password = QStringLiteral("pw-7f3a9c")) {
  ServerModel model;
  model.id = id;
  model.name = QStringLiteral("Server %1").arg(id);
  model.flag = QStringLiteral("https://cdn.example/flags/%1.png").arg(id);
  model.country = QStringLiteral("Country %1").arg(id);
  model.serverAddress = QStringLiteral("s%1.vpn.example").arg(id);
  model.username = QStringLiteral("user-%1").arg(id);
  model.password = password;
  return model;
}

UserModel user() {
  UserModel model;
  model.id = 42;
  model.firstName = QStringLiteral("Ada");
  model.email = QStringLiteral("ada@example.org");
  model.registeredBy = RegistrationSource::application;
  return model;
}

// Lets the started-but-not-awaited writes reach the fake store.
void settle() {
  // A write may need several turns of the event loop to get through, as each resumed step can
  // queue another. processEvents() doesn't wait for new events, so this gives five passes and no
  // more.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

struct Fixture {
  Fixture() : store(std::make_shared<PreferencesStore>(dir.filePath("preferences.ini"))) {
    service = std::make_unique<PreferencesService>(store, secure.client());
    test::runTask(service->init());
  }
  // Must stay above the store: members are built in this order, and the store's initializer
  // already asks the directory for a path. It is also destroyed last, after the store that uses
  // the file.
  QTemporaryDir dir;
  test::FakeSecureStore secure;
  std::shared_ptr<PreferencesStore> store;
  std::unique_ptr<PreferencesService> service;
};

}  // namespace

class TestPreferencesService : public QObject {
  Q_OBJECT

 private slots:
  void anEmptyStoreAnswersEveryDefault() {
    Fixture f;
    QCOMPARE(test::runTask(f.service->getServer()), std::nullopt);
    QCOMPARE(test::runTask(f.service->loadServers()), QList<ServerModel>{});
    QCOMPARE(test::runTask(f.service->getUser()), std::nullopt);
    QCOMPARE(f.service->getIsPrivacyNoticeAccepted(), false);
    QCOMPARE(f.service->getIsWarningShowed(), false);
    QCOMPARE(f.service->wasPushRequested(), false);
    QCOMPARE(f.service->getVPNStartTime(), std::nullopt);
  }

  void serversLiveInTheSecureStore() {
    Fixture f;
    ServerModel selected = server(1);
    // Only the selected server gets an address, so its record differs from the server(1) put in
    // the cache and the JSON comparison below covers this field too.
    selected.ipAddress = QStringLiteral("203.0.113.1");
    f.service->setServer(selected);
    f.service->saveServers({server(1), server(2)});
    settle();
    QVERIFY(f.secure.values.contains(PreferencesService::kServerKey));
    QVERIFY(f.secure.values.contains(PreferencesService::kServerCacheKey));
    QCOMPARE(test::runTask(f.service->getServer()), std::optional(selected));
    QCOMPARE(test::runTask(f.service->loadServers()), (QList<ServerModel>{server(1), server(2)}));
    // The stored form is the record's JSON, "ipAddress" included.
    const QJsonObject stored =
        json::parse(f.secure.values.value(PreferencesService::kServerKey)).toObject();
    QCOMPARE(stored, selected.toJson());
  }

  void setServerWithNothingKeepsTheStoredServer() {
    Fixture f;
    f.service->setServer(server(3));
    settle();
    // Counted after the first write has settled; otherwise that write could land later and look as
    // if the empty call had caused it.
    const int writes = f.secure.writes;
    f.service->setServer(std::nullopt);
    settle();
    QCOMPARE(f.secure.writes, writes);
    QCOMPARE(test::runTask(f.service->getServer()), std::optional(server(3)));
  }

  void lastOfQuickWritesWins() {
    Fixture f;
    // None of the five writes is awaited, so this fails if an earlier one can finish after
    // server(5) and replace it.
    for (qint64 id = 1; id <= 5; ++id) f.service->setServer(server(id));
    settle();
    QCOMPARE(test::runTask(f.service->getServer()), std::optional(server(5)));
  }

  // The rows break the data at different depths: text that isn't JSON, the wrong outer shape, and
  // a record with a field missing or of the wrong type, such as the number 2 for a name.
  void badServerDataReachesTheCaller_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::newRow("server: malformed") << PreferencesService::kServerKey << "{\"id\": 1,";
    QTest::newRow("server: no password")
        << PreferencesService::kServerKey
        << R"({"id":1,"name":"a","flag":"f","country":"c","server_address":"s","username":"u"})";
    QTest::newRow("server: array") << PreferencesService::kServerKey << "[]";
    QTest::newRow("cache: malformed") << PreferencesService::kServerCacheKey << "[{";
    QTest::newRow("cache: object") << PreferencesService::kServerCacheKey << "{}";
    QTest::newRow("cache: one bad record")
        << PreferencesService::kServerCacheKey
        << R"([{"id":1,"name":2,"flag":"f","country":"c","server_address":"s","username":"u","password":"p"}])";
  }
  void badServerDataReachesTheCaller() {
    QFETCH(QString, key);
    QFETCH(QString, stored);
    Fixture f;
    // Goes straight into the fake store, since the service's own setters would only write
    // well-formed records.
    f.secure.values.insert(key, stored);
    bool failed = false;
    try {
      if (key == PreferencesService::kServerKey) {
        test::runTask(f.service->getServer());
      } else {
        test::runTask(f.service->loadServers());
      }
    } catch (const FormatError&) {
      // Either error will do; what matters is that damaged data isn't passed off as no server or
      // an empty list.
      failed = true;
    } catch (const TypeError&) {
      failed = true;
    }
    QVERIFY(failed);
  }

  void aFailingSecureStoreReachesTheCaller() {
    Fixture f;
    // Set after the fixture has run init(), so only the two reads below meet the failure.
    f.secure.failWith = "locked";
    QVERIFY_THROWS_EXCEPTION(PlatformError, test::runTask(f.service->getServer()));
    QVERIFY_THROWS_EXCEPTION(PlatformError, test::runTask(f.service->loadServers()));
  }

  // Unlike the server reads, which throw on bad data, a user that can't be read comes back as
  // nullopt.
  void theUserIsCachedAndBadValuesReadAsNothing_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("not JSON") << "{\"id\": 42";
    QTest::newRow("not an object") << "[1]";
    QTest::newRow("missing email") << R"({"id": 42})";
    QTest::newRow("wrong type") << R"({"id": "42", "email": "a@b.c"})";
  }
  void theUserIsCachedAndBadValuesReadAsNothing() {
    QFETCH(QString, stored);
    Fixture f;
    f.service->setUser(user());
    settle();
    QCOMPARE(test::runTask(f.service->getUser()), std::optional(user()));
    // Replaced behind the service's back after a good read, so the next getUser() must look at the
    // store again and not repeat its last answer.
    f.secure.values.insert(PreferencesService::kUserKey, stored);
    QCOMPARE(test::runTask(f.service->getUser()), std::nullopt);
  }

  void aUserLeftInThePreferencesFileByAnEarlierBuildIsRemoved() {
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.ini");
    {
      PreferencesStore earlier(path);
      test::runTask(earlier.setString(PreferencesService::kUserKey,
                                      R"({"id":42,"email":"ada@example.org"})"));
      // Puts the old entry on disk before the block ends, so the store opened next on this path
      // starts with it.
      earlier.flush();
    }
    test::FakeSecureStore secure;
    auto store = std::make_shared<PreferencesStore>(path);
    PreferencesService service(store, secure.client());
    test::runTask(service.init());
    QVERIFY(!store->contains(PreferencesService::kUserKey));
    store->flush();
    // The check above sees the store's memory; a fresh store on the same path shows that the entry
    // has left the file as well.
    QVERIFY(!PreferencesStore(path).contains(PreferencesService::kUserKey));
  }

  void flagsAreStoredAsTrue() {
    Fixture f;
    // A QCoro task starts running when called, so keeping it without waiting lets the getters be
    // checked while the write may still be pending.
    auto accepted = f.service->setPrivacyNoticeAccepted();
    f.service->setWarningShowed();
    f.service->setPushRequested();
    // Readable at once, before the disk write completes.
    QVERIFY(f.service->getIsPrivacyNoticeAccepted());
    QVERIFY(f.service->getIsWarningShowed());
    QVERIFY(f.service->wasPushRequested());
    test::runTask(std::move(accepted));
    PreferencesStore reopened(f.dir.filePath("preferences.ini"));
    QCOMPARE(reopened.getBool(PreferencesService::kPrivacyNoticeAcceptedKey), std::optional(true));
    QCOMPARE(reopened.getBool(PreferencesService::kWarningShowedKey), std::optional(true));
    QCOMPARE(reopened.getBool(PreferencesService::kPushRequestedKey), std::optional(true));
  }

  void vpnStartTimeIsWholeMillisecondsRoundedDown_data() {
    QTest::addColumn<qint64>("microseconds");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("exact") << qint64(1765800000123000) << qint64(1765800000123);
    QTest::newRow("rounded down") << qint64(1765800000123999) << qint64(1765800000123);
    // -1500 microseconds is -1.5 ms, which rounds down to -2. Plain integer division would cut
    // towards zero and give -1.
    QTest::newRow("before 1970") << qint64(-1500) << qint64(-2);
  }
  void vpnStartTimeIsWholeMillisecondsRoundedDown() {
    QFETCH(qint64, microseconds);
    QFETCH(qint64, expected);
    Fixture f;
    f.service->setVPNStartTime(
        sys_time<std::chrono::microseconds>(std::chrono::microseconds(microseconds)));
    // The setter's task isn't awaited, so the new value has to be readable as soon as the call
    // returns.
    QCOMPARE(f.service->getVPNStartTime(), std::optional(expected));
    test::runTask(f.service->resetVPNStartTime());
    QCOMPARE(f.service->getVPNStartTime(), std::nullopt);
  }

  // The window's frame survives a restart; text that is not a frame reads as none.
  void windowGeometryIsKeptAsText_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QRect>("read");
    QTest::newRow("a frame") << "40,-20,390,844" << QRect(40, -20, 390, 844);
    QTest::newRow("spaces around numbers") << " 1, 2 ,3,4" << QRect(1, 2, 3, 4);
    QTest::newRow("too few numbers") << "1,2,3" << QRect();
    QTest::newRow("not a number") << "1,2,x,4" << QRect();
    // All four numbers parse, but a width of 0 leaves no window to restore, so it reads as none.
    QTest::newRow("an empty frame") << "1,2,0,4" << QRect();
  }
  void windowGeometryIsKeptAsText() {
    QFETCH(QString, stored);
    QFETCH(QRect, read);
    Fixture f;
    QCOMPARE(f.service->getWindowGeometry(), std::nullopt);
    test::runTask(f.store->setString(PreferencesService::kWindowGeometryKey, stored));
    // The rows write "none" as QRect(), so value_or() turns a nullopt into the same value for the
    // comparison.
    QCOMPARE(f.service->getWindowGeometry().value_or(QRect()), read);

    // Stored as x, y, width and height, not as the right and bottom edges, and a negative position
    // is kept: the text becomes "-5,10,400,700".
    test::runTask(f.service->setWindowGeometry(QRect(-5, 10, 400, 700)));
    PreferencesStore reopened(f.dir.filePath("preferences.ini"));
    QCOMPARE(reopened.getString(PreferencesService::kWindowGeometryKey),
             std::optional<QString>(QStringLiteral("-5,10,400,700")));
    QCOMPARE(f.service->getWindowGeometry(), std::optional<QRect>(QRect(-5, 10, 400, 700)));
  }

  void vpnStartTimeFromAClockMoment() {
    Fixture f;
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(1765800000456, Qt::UTC);
    test::runTask(f.service->setVPNStartTime(moment));
    // The key is spelled out here, so renaming it, which would lose values already stored, fails
    // this case.
    QCOMPARE(PreferencesStore(f.dir.filePath("preferences.ini")).getInt("vpn_start_time"),
             std::optional<qint64>(1765800000456));
  }

  void noServerSecretNorTheAddressReachesThePreferencesFile() {
    Fixture f;
    // A password used nowhere else, so finding it in the file could only mean that a server record
    // leaked there.
    const QString password = QStringLiteral("pw-only-in-the-keyring-91c2");
    f.service->setServer(server(1, password));
    f.service->saveServers({server(1, password), server(2, password)});
    f.service->setUser(user());
    f.service->setWarningShowed();
    test::runTask(f.service->setVPNStartTime(QDateTime::currentDateTimeUtc()));
    settle();
    f.store->flush();
    QFile file(f.dir.filePath("preferences.ini"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    // Proves that the file was written and read, without which the absences below would pass on an
    // empty file.
    QVERIFY(contents.contains("vpn_start_time"));
    QVERIFY(!contents.contains(password.toUtf8()));
    QVERIFY(!contents.contains("user-1"));
    QVERIFY(!contents.contains(user().email.toUtf8()));
    // The secrets must have arrived in the secure store; otherwise a service that dropped them
    // would pass too.
    QVERIFY(f.secure.values.value(PreferencesService::kServerKey).contains(password));
    QVERIFY(f.secure.values.value(PreferencesService::kUserKey).contains(user().email));
  }
};

QTEST_GUILESS_MAIN(TestPreferencesService)
#include "tst_preferences_service.moc"
