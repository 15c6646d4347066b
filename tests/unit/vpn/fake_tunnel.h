// A scripted host end of the tunnel channel, installed on a real messenger, so
// the app code runs through its real channel seam.
#pragma once

#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "linked_messenger.h"
#include "tavrin/engine/method_channel.h"
#include "tavrin/engine/qt/qt_binary_messenger.h"

namespace tavrin::test {

class FakeTunnel {
 public:
  struct Failure {
    std::string code;
    std::string message;
  };

  explicit FakeTunnel(engine::BinaryMessenger *messenger)
      : _channel(messenger, "tavrin_vpn/windows_ikev2") {
    _channel.SetMethodCallHandler(
        [this](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
          handle(call, std::move(result));
        });
  }
  ~FakeTunnel() {
    // Held calls are answered so none is left unanswered.
    for (auto &[method, held] : _held) {
      for (auto &result : held) result->Error("gone", std::string("fake tunnel removed"));
    }
    _channel.SetMethodCallHandler(nullptr);
  }

  // What "state" answers while nothing fails.
  engine::EncodableValue state = engine::EncodableValue("disconnected");
  // The state a successful "connect" leaves.
  engine::EncodableValue stateAfterConnect = engine::EncodableValue("connected");
  // Per method: the error to answer with, used once per entry.
  std::map<std::string, std::vector<Failure>> failures;
  // Methods whose calls are kept unanswered until release() or fail().
  std::map<std::string, bool> hold;
  // A "disconnect" ends the held "connect" calls with a failure, as a hang-up under a dial does.
  bool hangUpEndsHeldDial = false;

  QStringList calls;
  std::vector<engine::EncodableValue> connectArguments;

  int count(const QString &method) const { return int(calls.count(method)); }
  int held(const std::string &method) const {
    const auto it = _held.find(method);
    return it == _held.end() ? 0 : int(it->second.size());
  }

  // Answers the oldest held call of `method` with success and its effect.
  void release(const std::string &method) {
    auto result = takeHeld(method);
    succeed(method, *result);
  }
  void fail(const std::string &method, const Failure &failure) {
    takeHeld(method)->Error(failure.code, failure.message);
  }

  // The host says the tunnel's state may have changed, as a driver that heard of a drop does.
  // `answered` (if given) becomes "success" or "not implemented" with the app's answer.
  void pushStateChanged(std::string *answered = nullptr) {
    std::unique_ptr<engine::MethodResult> result;
    if (answered != nullptr) {
      result = std::make_unique<engine::MethodResultFunctions>(
          [answered](const engine::EncodableValue &) { *answered = "success"; },
          [answered](const auto &, const auto &, const auto &) { *answered = "error"; },
          [answered] { *answered = "not implemented"; });
    }
    _channel.InvokeMethod("stateChanged", engine::EncodableValue(), std::move(result));
  }

 private:
  void handle(const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
    calls << QString::fromStdString(call.method);
    if (call.method == "disconnect" && hangUpEndsHeldDial) {
      while (held("connect") > 0) fail("connect", {"631", "connect/dial: hung up under the dial"});
    }
    if (call.method == "connect") connectArguments.push_back(call.arguments);
    auto &pending = failures[call.method];
    if (!pending.empty()) {
      const Failure failure = pending.front();
      pending.erase(pending.begin());
      result->Error(failure.code, failure.message);
      return;
    }
    if (hold[call.method]) {
      _held[call.method].push_back(std::move(result));
      return;
    }
    succeed(call.method, *result);
  }

  void succeed(const std::string &method, engine::MethodResult &result) {
    if (method == "state") {
      result.Success(state);
    } else if (method == "connect") {
      state = stateAfterConnect;
      result.Success();
    } else if (method == "disconnect") {
      state = engine::EncodableValue("disconnected");
      result.Success();
    } else {
      result.NotImplemented();
    }
  }

  std::unique_ptr<engine::MethodResult> takeHeld(const std::string &method) {
    auto &held = _held[method];
    auto result = std::move(held.front());
    held.erase(held.begin());
    return result;
  }

  engine::MethodChannel _channel;
  std::map<std::string, std::vector<std::unique_ptr<engine::MethodResult>>> _held;
};

}  // namespace tavrin::test
