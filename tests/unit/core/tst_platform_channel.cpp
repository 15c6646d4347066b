/*
 * Plays both ends of a method channel in one process to check how a host's reply reaches the
 * caller. The engine's MethodChannel answers as the host, PlatformChannel calls it, and the two
 * meet only through the shared messenger and an equal channel name. A success becomes the value of
 * the awaited task, and an error or a missing handler becomes an exception thrown from it.
 */
#include <QtTest>

#include "core/platform/platform_channel.h"
#include "core/utils/errors.h"
#include "task_runner.h"
#include "tavrin/engine/method_channel.h"
#include "tavrin/engine/qt/qt_binary_messenger.h"

using namespace tavrin;
using engine::EncodableValue;

class TestPlatformChannel : public QObject {
  Q_OBJECT

 private slots:
  void answersBecomeValuesOrTypedErrors() {
    engine::QtBinaryMessenger messenger;
    engine::MethodChannel host(&messenger, "tavrin_vpn/windows_ikev2");
    host.SetMethodCallHandler([](const engine::MethodCall& call, auto result) {
      if (call.method == "state") {
        result->Success("connected");
      } else if (call.method == "connect") {
        result->Error("691", std::string("connect/dial: The user name or password is wrong."));
      } else {
        result->NotImplemented();
      }
    });
    PlatformChannel channel("tavrin_vpn/windows_ikev2", &messenger);
    QCOMPARE(test::runTask(channel.invoke("state")), EncodableValue("connected"));
    try {
      // The exception is caught by hand because its contents matter: code and message must arrive
      // exactly as the host gave them, with the code as text.
      test::runTask(channel.invoke("connect", engine::EncodableMap{}));
      QFAIL("no error");
    } catch (const PlatformError& error) {
      QCOMPARE(error.code(), QString("691"));
      QCOMPARE(error.message(), QString("connect/dial: The user name or password is wrong."));
    }
    // "status" falls through to NotImplemented(), which is reported with its own error type and
    // not as a PlatformError with some code.
    QVERIFY_THROWS_EXCEPTION(MissingPluginError, test::runTask(channel.invoke("status")));
    // No handler was ever set under this name. The caller sees the same error as for an unknown
    // method, so it need not tell the two apart.
    PlatformChannel nobody("tavrin_vpn/nobody", &messenger);
    QVERIFY_THROWS_EXCEPTION(MissingPluginError, test::runTask(nobody.invoke("state")));
  }

  // The messenger goes with a call outstanding: the caller gets an error instead of waiting
  // forever (with its coroutine frame never freed).
  void aCallTheMessengerDropsEndsWithAnError() {
    auto messenger = std::make_unique<engine::QtBinaryMessenger>();
    engine::MethodChannel host(messenger.get(), "tavrin_vpn/windows_ikev2");
    host.SetMethodCallHandler(
        [](const engine::MethodCall&, auto result) { result->Success("connected"); });
    PlatformChannel channel("tavrin_vpn/windows_ikev2", messenger.get());
    // The host would answer "connected", but nothing processes events between the call and the
    // reset, so the call is still open when the messenger goes.
    auto call = channel.invoke("state");
    messenger.reset();
    try {
      // The limit of 2000 turns a call that is never resumed into a failed test instead of one
      // that hangs.
      test::runTask(std::move(call), 2000);
      QFAIL("answered");
    } catch (const PlatformError& error) {
      QCOMPARE(error.code(), QString("channel_closed"));
    }
  }
};

QTEST_GUILESS_MAIN(TestPlatformChannel)
#include "tst_platform_channel.moc"
