// The secure store through its channel against a real Secret Service (run_with_keyring.sh).
#include <QtTest>

#include "core/platform/platform_channel.h"
#include "core/utils/errors.h"
#include "keyring_tools.h"
#include "secure_storage_host.h"
#include "task_runner.h"
#include "tavrin/engine/encodable_value.h"

using namespace tavrin;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// Gives an empty string when the call succeeds, so comparing with an expected code also catches a
// missing error. Exceptions other than PlatformError pass through to the test.
QString errorCode(const std::function<void()>& call) {
  try {
    call();
  } catch (const PlatformError& error) {
    return error.code();
  }
  return {};
}

}  // namespace

// Each test loads a plugin host of its own, so what they share is the keyring itself. Qt Test runs
// the slots in the order they are declared, and the locking test depends on that.
class TestSecureStorage : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // A failure in initTestCase keeps the test functions from running, so nothing is tried without
    // a session bus address.
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"),
             "run through run_with_keyring.sh");
  }

  // Runs before every test and data row and deletes all of the store's items from the keyring
  // behind the session bus, so each case starts with an empty store.
  void init() {
    test::SecureStorageHost host;
    test::runTask(host.client().removeAll());
  }

  void valuesRoundTrip_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "true";
    // Must come back as a present but empty string, distinct from the nullopt of an absent key.
    QTest::newRow("empty") << "";
    QTest::newRow("server record")
        << "{\"id\":7,\"name\":\"Frankfurt, \\\"2\\\"\",\"password\":\"p@ss,word;=\\\\\"}";
    QTest::newRow("unicode") << QString::fromUtf8("Пароль 密码 🔐 ع");
    // Twelve characters with the NUL in seventh place; handling it as a C string would cut it to
    // "before".
    QTest::newRow("with NUL") << QString("before") + QChar(0) + QString("after");
    QTest::newRow("large") << QString(200000, QChar('x'));
  }
  void valuesRoundTrip() {
    QFETCH(QString, value);
    test::SecureStorageHost host;
    SecureStorage store = host.client();
    test::runTask(store.write("server_v3", value));
    QCOMPARE(test::runTask(store.read("server_v3")), std::optional(value));
  }

  void absentKeysReadAsNothingAndDeleteQuietly() {
    test::SecureStorageHost host;
    SecureStorage store = host.client();
    QCOMPARE(test::runTask(store.read("never_written")), std::nullopt);
    // Removing a key that does not exist must finish without an exception, which would otherwise
    // leave runTask and fail the test.
    test::runTask(store.remove("never_written"));
    test::runTask(store.write("a", "1"));
    test::runTask(store.remove("a"));
    QCOMPARE(test::runTask(store.read("a")), std::nullopt);
  }

  void writesReplaceAndKeepTheirOrder() {
    test::SecureStorageHost host;
    SecureStorage store = host.client();
    // Started together, not awaited one by one: the last one wins.
    std::vector<QCoro::Task<void>> writes;
    for (int i = 1; i <= 10; ++i) writes.push_back(store.write("server_v3", QString::number(i)));
    // Each task is awaited, so an error in any of the ten writes surfaces here.
    for (auto& write : writes) test::runTask(std::move(write));
    QCOMPARE(test::runTask(store.read("server_v3")), std::optional<QString>("10"));
    // One entry remains, which shows that later writes replaced the item and did not add others
    // under the same key.
    QCOMPARE(test::runTask(store.readAll()).size(), 1);
  }

  void readAllAndDeleteAllTouchOnlyOurKeys() {
    // The same key with a different value, so a read that crossed over to the foreign item would
    // return "v" where "ours" is expected.
    QVERIFY(test::storeForeignItem("server_v3", "v"));
    test::SecureStorageHost host;
    SecureStorage store = host.client();
    test::runTask(store.write("server_v3", "ours"));
    test::runTask(store.write("review_request_timestamps_v1", "1,2"));
    const QMap<QString, QString> expected{{"server_v3", "ours"},
                                          {"review_request_timestamps_v1", "1,2"}};
    QCOMPARE(test::runTask(store.readAll()), expected);
    test::runTask(store.removeAll());
    QCOMPARE(test::runTask(store.readAll()), (QMap<QString, QString>{}));
    QCOMPARE(test::lookupForeignItem("server_v3"), std::optional<std::string>("v"));
    // init empties only the store's own items, so the foreign one has to be removed here.
    test::clearForeignItems();
  }

  void valuesOutliveThePlugin() {
    {
      // The inner scope destroys the host and its plugin before the keyring is read, so the value
      // cannot come from the plugin's memory.
      test::SecureStorageHost host;
      test::runTask(host.client().write("access_token_v1", "kept"));
    }
    // In the keyring under the store's own schema, where the next version looks for it.
    QCOMPARE(test::lookupStoreItem("access_token_v1"), std::optional<std::string>("kept"));
    test::SecureStorageHost again;
    QCOMPARE(test::runTask(again.client().read("access_token_v1")), std::optional<QString>("kept"));
  }

  void badArgumentsAreRefused_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<EncodableValue>("arguments");
    QTest::newRow("read without key") << "read" << EncodableValue(EncodableMap{});
    QTest::newRow("read with a number") << "read" << EncodableValue(EncodableMap{{"key", 5}});
    QTest::newRow("write without value")
        << "write" << EncodableValue(EncodableMap{{"key", "server_v3"}});
    // The length is passed explicitly because a string built from the bare literal would stop at
    // the NUL and be the valid key "a".
    QTest::newRow("key with NUL") << "delete"
                                  << EncodableValue(EncodableMap{{"key", std::string("a\0b", 3)}});
    // The key is valid, so only the value's bytes can be the reason for the refusal.
    QTest::newRow("value not UTF-8")
        << "write" << EncodableValue(EncodableMap{{"key", "k"}, {"value", "\xff\xfe"}});
    QTest::newRow("arguments not a map") << "read" << EncodableValue("server_v3");
  }
  void badArgumentsAreRefused() {
    QFETCH(QString, method);
    QFETCH(EncodableValue, arguments);
    test::SecureStorageHost host;
    PlatformChannel channel(SecureStorage::kChannelName, host.messenger());
    QCOMPARE(errorCode([&] { test::runTask(channel.invoke(method, arguments)); }),
             QString("bad_arguments"));
    QVERIFY_THROWS_EXCEPTION(MissingPluginError, test::runTask(channel.invoke("readKeys")));
  }

  // Last: the keyring cannot be unlocked again without a prompt.
  void aLockedKeyringFailsClearly() {
    test::SecureStorageHost host;
    SecureStorage store = host.client();
    // Written before locking, so the store is known to hold something when the reads below are
    // refused.
    test::runTask(store.write("server_v3", "secret"));
    QVERIFY(test::lockDefaultCollection());

    // A locked keyring is never mistaken for an empty one.
    QCOMPARE(errorCode([&] { test::runTask(store.read("server_v3")); }), QString("locked"));
    QCOMPARE(errorCode([&] { test::runTask(store.readAll()); }), QString("locked"));
    // Only some error code is required here, while the two reads must report exactly "locked".
    QVERIFY(!errorCode([&] { test::runTask(store.write("server_v3", "new")); }).isEmpty());
  }
};

QTEST_GUILESS_MAIN(TestSecureStorage)
#include "tst_secure_storage.moc"
