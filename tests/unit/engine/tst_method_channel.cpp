/*
 * Sends calls through MethodChannel ends over an in-process QtBinaryMessenger and checks what the
 * caller gets back. A handler answers through its MethodResult, and the answer lands in an Outcome
 * by way of the callbacks that Recorder builds. Replies arrive through the Qt event loop, so a
 * test has to wait with QTRY_* or qWait before it looks at one. Misuse reports from MethodResult
 * gather in misuse_, which init() empties before each test.
 */
#include <QtTest>
#include <thread>

#include "tavrin/engine/method_channel.h"
#include "tavrin/engine/qt/qt_binary_messenger.h"

using namespace tavrin::engine;

namespace {

// The kind stays none until a callback runs, so "not answered yet" differs from the three real
// answers. Recorder fills the members by position, so their order matters.
struct Outcome {
  enum Kind { none, success, error, notImplemented } kind = none;
  EncodableValue value;
  std::string code;
  std::optional<std::string> message;
  EncodableValue details;
};

// The callbacks write through the raw pointer, so the Outcome must outlive the result. Success and
// error replace the whole Outcome, which means a second answer that slipped through would wipe out
// the first; notImplemented changes the kind alone.
std::unique_ptr<MethodResult> Recorder(Outcome* out) {
  return std::make_unique<MethodResultFunctions>(
      [out](const EncodableValue& v) {
        *out = {Outcome::success, v};
      },
      [out](const std::string& code, const std::optional<std::string>& message,
            const EncodableValue& details) {
        *out = {Outcome::error, {}, code, message, details};
      },
      [out] { out->kind = Outcome::notImplemented; });
}

}  // namespace

class TestMethodChannel : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this before each test function and each data row, so the misuse counts start from
  // zero.
  void init() {
    misuse_.clear();
    MethodResult::SetMisuseHandler([this](const char* what) { misuse_.push_back(what); });
  }
  // The handler captures this and is set through a static function, so it is taken away before the
  // test object can go.
  void cleanup() { MethodResult::SetMisuseHandler(nullptr); }

  void answersReachTheCaller_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("kind");
    QTest::newRow("success") << "ok" << int(Outcome::success);
    QTest::newRow("error") << "fail" << int(Outcome::error);
    // The handler in the test knows just "ok" and "fail"; another name, such as this one, falls
    // through to NotImplemented.
    QTest::newRow("not implemented") << "Connect" << int(Outcome::notImplemented);
  }

  void answersReachTheCaller() {
    QFETCH(QString, method);
    QFETCH(int, kind);
    QtBinaryMessenger messenger;
    // Both channels share one name on one messenger, so a call from app loops back to the handler
    // that host registered.
    MethodChannel host(&messenger, "tavrin_vpn/test");
    MethodChannel app(&messenger, "tavrin_vpn/test");
    host.SetMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      if (call.method == "ok") {
        // Echoing the arguments checks both directions with one value: the list holding "x" goes
        // out and has to come back equal.
        result->Success(call.arguments);
      } else if (call.method == "fail") {
        result->Error("1610", std::string("profile/configure-eap: failed"),
                      EncodableMap{{"step", int32_t{3}}});
      } else {
        result->NotImplemented();
      }
    });
    Outcome outcome;
    app.InvokeMethod(method.toStdString(), EncodableList{"x"}, Recorder(&outcome));
    QCOMPARE(outcome.kind, Outcome::none);  // never delivered re-entrantly
    QTRY_COMPARE(int(outcome.kind), kind);
    if (kind == Outcome::success) QCOMPARE(outcome.value, EncodableValue(EncodableList{"x"}));
    if (kind == Outcome::error) {
      QCOMPARE(outcome.code, std::string("1610"));
      QCOMPARE(outcome.message.value_or(""), std::string("profile/configure-eap: failed"));
      QCOMPARE(outcome.details, EncodableValue(EncodableMap{{"step", int32_t{3}}}));
    }
    QVERIFY(misuse_.empty());
  }

  void missingHandlerGetsTheEmptyReply() {
    QtBinaryMessenger messenger;
    MethodChannel host(&messenger, "tavrin_vpn/gone");
    host.SetMethodCallHandler(
        [](const MethodCall&, std::unique_ptr<MethodResult> r) { r->Success(); });
    // Clearing a handler that was set, rather than using an unused name, shows that removal works:
    // the old handler would have answered with success.
    host.SetMethodCallHandler(nullptr);
    Outcome outcome;
    // The channel is a temporary that is gone before the reply arrives, so the pending reply must
    // not depend on it.
    MethodChannel(&messenger, "tavrin_vpn/gone").InvokeMethod("state", nullptr, Recorder(&outcome));
    QTRY_COMPARE(outcome.kind, Outcome::notImplemented);
  }

  // The host and the app each answer one channel for the calls from the other side: neither
  // handler replaces the other, and neither side's call reaches its own handler.
  void linkedEndsEachReachTheOthersHandlerOnOneChannel() {
    QtBinaryMessenger hostEnd;
    QtBinaryMessenger appEnd;
    QtBinaryMessenger::Link(hostEnd, appEnd);
    MethodChannel host(&hostEnd, "tavrin_vpn/both");
    MethodChannel app(&appEnd, "tavrin_vpn/both");
    host.SetMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      result->Success("host answers " + call.method);
    });
    app.SetMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      result->Success("app answers " + call.method);
    });
    Outcome fromApp;
    Outcome fromHost;
    // Both calls are under way at once. The differing prefixes in the answers would show a reply
    // that went to the wrong caller or a call that came back to its own side.
    app.InvokeMethod("state", nullptr, Recorder(&fromApp));
    host.InvokeMethod("stateChanged", nullptr, Recorder(&fromHost));
    QTRY_COMPARE(fromApp.kind, Outcome::success);
    QTRY_COMPARE(fromHost.kind, Outcome::success);
    QCOMPARE(fromApp.value, EncodableValue("host answers state"));
    QCOMPARE(fromHost.value, EncodableValue("app answers stateChanged"));

    // A side without a handler of its own on a channel: the other's call gets the empty reply.
    app.SetMethodCallHandler(nullptr);
    Outcome unheard;
    // The host still has its own handler here, so a success would mean the call had fallen back to
    // the caller's side.
    host.InvokeMethod("stateChanged", nullptr, Recorder(&unheard));
    QTRY_COMPARE(unheard.kind, Outcome::notImplemented);
  }

  void replyFromAWorkerThreadArrivesOnTheUiThread() {
    QtBinaryMessenger messenger;
    MethodChannel host(&messenger, "tavrin_vpn/worker");
    std::thread worker;
    host.SetMethodCallHandler([&worker](const MethodCall&, std::unique_ptr<MethodResult> result) {
      // The result moves into the thread's closure, so it outlives the handler, which returns
      // without having answered.
      worker = std::thread([result = std::move(result)]() mutable { result->Success("done"); });
    });
    Outcome outcome;
    Qt::HANDLE answered_on = nullptr;
    // Recorder does not note the thread, hence these callbacks of its own; the error and
    // not-implemented ones are null because the handler answers with success.
    auto result = std::make_unique<MethodResultFunctions>(
        [&](const EncodableValue& v) {
          outcome = {Outcome::success, v};
          answered_on = QThread::currentThreadId();
        },
        nullptr, nullptr);
    MethodChannel(&messenger, "tavrin_vpn/worker")
        .InvokeMethod("connect", nullptr, std::move(result));
    QTRY_COMPARE(outcome.kind, Outcome::success);
    // A std::thread that is still joinable when destroyed ends the program, so it is joined before
    // leaving the scope.
    worker.join();
    QCOMPARE(answered_on, QThread::currentThreadId());
  }

  void answeringTwiceOrNeverIsDetected() {
    QtBinaryMessenger messenger;
    MethodChannel host(&messenger, "tavrin_vpn/misuse");
    host.SetMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      if (call.method == "twice") {
        result->Success("first");
        result->Error("late");
      }
      // "never": dropped unanswered.
    });
    MethodChannel app(&messenger, "tavrin_vpn/misuse");
    Outcome twice;
    app.InvokeMethod("twice", nullptr, Recorder(&twice));
    QTRY_COMPARE(twice.kind, Outcome::success);
    // Still "first": had the late error been delivered, Recorder would have replaced the whole
    // Outcome.
    QCOMPARE(twice.value, EncodableValue("first"));
    QCOMPARE(misuse_.size(), size_t(1));

    Outcome never;
    app.InvokeMethod("never", nullptr, Recorder(&never));
    // The caller still hears back rather than waiting forever.
    QTRY_COMPARE(never.kind, Outcome::notImplemented);
    // The list is not emptied between the two halves, so the count goes from 1 for the second
    // answer to 2 for the dropped result.
    QCOMPARE(misuse_.size(), size_t(2));
  }

  void aDiscardedResultSendsNothingAndIsNoMisuse() {
    QtBinaryMessenger messenger;
    MethodChannel host(&messenger, "tavrin_vpn/discard");
    host.SetMethodCallHandler(
        [](const MethodCall&, std::unique_ptr<MethodResult> result) { result->Discard(); });
    bool replied = false;
    const auto call = EncodeMethodCall({"connect", nullptr});
    // A raw Send with a bare callback is used because it would notice even an empty reply, which
    // must not come either.
    messenger.Send("tavrin_vpn/discard", call.data(), call.size(),
                   [&](const uint8_t*, size_t) { replied = true; });
    // Absence has no condition to wait for, so the event loop runs for a fixed time instead.
    QTest::qWait(20);
    QVERIFY(!replied);
    QVERIFY(misuse_.empty());
  }

  void undecodableCallsNeverReachTheHandler() {
    QtBinaryMessenger messenger;
    bool called = false;
    MethodChannel(&messenger, "tavrin_vpn/raw")
        .SetMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> r) {
          called = true;
          r->Success();
        });
    bool replied = false;
    // Starts at a value other than 0, so the size check below cannot pass unless the callback ran.
    size_t reply_size = 99;
    // Type 3 is an int32, which needs four bytes after it; one follows, so no method name can be
    // read.
    const uint8_t garbage[] = {3, 1};
    messenger.Send("tavrin_vpn/raw", garbage, sizeof garbage, [&](const uint8_t*, size_t n) {
      replied = true;
      reply_size = n;
    });
    QTRY_VERIFY(replied);
    QCOMPARE(reply_size, size_t(0));
    QVERIFY(!called);
  }

  void nothingIsDeliveredAfterTheMessengerIsGone() {
    // Declared outside the inner scope, so a callback arriving after the messenger's end would be
    // seen here.
    bool replied = false;
    {
      QtBinaryMessenger messenger;
      messenger.Send("tavrin_vpn/none", nullptr, 0,
                     [&](const uint8_t*, size_t) { replied = true; });
    }
    QTest::qWait(20);
    QVERIFY(!replied);
  }

 private:
  std::vector<std::string> misuse_;
};

// Delivery needs an event loop and so a QCoreApplication, but no GUI.
QTEST_GUILESS_MAIN(TestMethodChannel)
#include "tst_method_channel.moc"
