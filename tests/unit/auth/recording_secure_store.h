// The secure store plugin's channel answered from memory, recording every call in order, so the
// session storage runs through the real client, messenger and codec.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>

#include "core/platform/secure_storage.h"
#include "tavrin/engine/method_channel.h"
#include "tavrin/engine/qt/qt_binary_messenger.h"

namespace tavrin::test {

class RecordingSecureStore {
 public:
  RecordingSecureStore() : _channel(&messenger, SecureStorage::kChannelName) {
    _channel.SetMethodCallHandler(
        [this](const engine::MethodCall& call, auto result) { handle(call, std::move(result)); });
  }

  std::shared_ptr<SecureStorage> client() { return std::make_shared<SecureStorage>(&messenger); }

  engine::QtBinaryMessenger messenger;
  QMap<QString, QString> values;
  // "write key", "delete key", "read key" in the order the calls arrived.
  QStringList calls;
  // While set, writes and deletes fail as a locked keyring does.
  bool failChanges = false;
  // While set, every call fails as it does without any keyring.
  bool unavailable = false;

 private:
  static QString text(const engine::EncodableValue& arguments, const char* name) {
    const auto* value = arguments.Find(name);
    return QString::fromStdString(value ? value->As<std::string>() : std::string());
  }

  void handle(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    const QString key = text(call.arguments, "key");
    calls.append(QString::fromStdString(call.method) + ' ' + key);
    if (unavailable) {
      result->Error("unavailable", std::string("No secret service"));
      return;
    }
    if (failChanges && call.method != "read") {
      result->Error("locked", std::string("The keyring is locked"));
      return;
    }
    if (call.method == "read") {
      if (!values.contains(key)) return result->Success();
      result->Success(values.value(key).toStdString());
    } else if (call.method == "write") {
      values.insert(key, text(call.arguments, "value"));
      result->Success();
    } else if (call.method == "delete") {
      values.remove(key);
      result->Success();
    } else {
      result->NotImplemented();
    }
  }

  engine::MethodChannel _channel;
};

}  // namespace tavrin::test
