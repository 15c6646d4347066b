// An in-memory stand-in for the secure store plugin on its real channel, so the app's client and
// everything above it run through the same messenger and codec as with the plugin. It answers on
// a messenger of its own, or on the test's when other fakes share one.
#pragma once

#include <QMap>
#include <QString>
#include <memory>
#include <string>

#include "core/platform/secure_storage.h"
#include "tavrin/engine/method_channel.h"
#include "tavrin/engine/qt/qt_binary_messenger.h"

namespace tavrin::test {

class FakeSecureStore {
 public:
  FakeSecureStore() : FakeSecureStore(nullptr) {}
  explicit FakeSecureStore(engine::BinaryMessenger* shared)
      : _messenger(shared ? shared : &messenger),
        _channel(_messenger, SecureStorage::kChannelName) {
    _channel.SetMethodCallHandler(
        [this](const engine::MethodCall& call, auto result) { handle(call, std::move(result)); });
  }
  ~FakeSecureStore() { _channel.SetMethodCallHandler(nullptr); }

  std::shared_ptr<SecureStorage> client() { return std::make_shared<SecureStorage>(_messenger); }

  // Used unless the test hands its own.
  engine::QtBinaryMessenger messenger;
  QMap<QString, QString> values;
  // While set, every call is answered with this error code, as a locked or absent keyring is.
  std::string failWith;
  int writes = 0;

 private:
  engine::BinaryMessenger* _messenger;

  static QString text(const engine::EncodableValue& arguments, const char* name) {
    const auto* value = arguments.Find(name);
    return QString::fromStdString(value ? value->As<std::string>() : std::string());
  }

  void handle(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    if (!failWith.empty()) {
      result->Error(failWith, std::string("The keyring is not available"));
      return;
    }
    if (call.method == "read") {
      const QString key = text(call.arguments, "key");
      if (!values.contains(key)) return result->Success();
      result->Success(values.value(key).toStdString());
    } else if (call.method == "write") {
      ++writes;
      values.insert(text(call.arguments, "key"), text(call.arguments, "value"));
      result->Success();
    } else if (call.method == "delete") {
      values.remove(text(call.arguments, "key"));
      result->Success();
    } else {
      result->NotImplemented();
    }
  }

  engine::MethodChannel _channel;
};

}  // namespace tavrin::test
