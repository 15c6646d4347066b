// Without any Secret Service every call fails with a clear error; nothing falls back to plain
// text.
#include <QtTest>

#include "core/utils/errors.h"
#include "secure_storage_host.h"
#include "task_runner.h"

using namespace tavrin;

// All five store operations must fail in the same way, with the same code and a message.
class TestSecureStorageUnavailable : public QObject {
  Q_OBJECT

 private slots:
  void everyCallFails() {
    test::SecureStorageHost host;
    SecureStorage store = host.client();
    // Wrapped in lambdas so that each operation starts inside the try block below and its
    // exception is caught there.
    const std::vector<std::function<void()>> calls{
        [&] { test::runTask(store.read("server_v3")); },
        [&] { test::runTask(store.write("server_v3", "secret")); },
        [&] { test::runTask(store.remove("server_v3")); },
        [&] { test::runTask(store.readAll()); },
        [&] { test::runTask(store.removeAll()); },
    };
    for (const auto& call : calls) {
      try {
        call();
        QFAIL("the call succeeded without a store");
      } catch (const PlatformError& error) {
        QCOMPARE(error.code(), QString("unavailable"));
        QVERIFY(!error.message().isEmpty());
        // The message may be shown or logged, so it must name neither the key nor the value, both
        // of which the write call passes in.
        QVERIFY(!error.message().contains("server_v3"));
        QVERIFY(!error.message().contains("secret"));
      }
    }
  }
};

QTEST_GUILESS_MAIN(TestSecureStorageUnavailable)
#include "tst_secure_storage_unavailable.moc"
