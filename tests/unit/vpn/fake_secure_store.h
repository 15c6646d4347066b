// An in-memory host end of the secure store channel, so PreferencesService
// keeps the selected server without a keyring.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "tavrin/engine/method_channel.h"

namespace tavrin::test {

// Answers the channel's read, write and delete calls from a map that tests can fill or inspect
// directly. Each call is answered before the handler returns.
class FakeSecureStore {
public:
  explicit FakeSecureStore(engine::BinaryMessenger *messenger)
      : _channel(messenger, "tavrin/secure_storage") {
    _channel.SetMethodCallHandler(
        [this](const engine::MethodCall &call,
               std::unique_ptr<engine::MethodResult> result) {
          const auto *key = call.arguments.Find("key");
          // A missing or non-string key becomes the empty name.
          const std::string name = key != nullptr && key->Is<std::string>()
                                       ? key->As<std::string>()
                                       : std::string();
          if (call.method == "read") {
            const auto it = values.find(name);
            // An unknown key is a success with a null value, not an error.
            result->Success(it == values.end()
                                ? engine::EncodableValue()
                                : engine::EncodableValue(it->second));
          } else if (call.method == "write") {
            // Writing needs a string "value" argument; an existing entry is overwritten.
            values[name] = call.arguments.Find("value")->As<std::string>();
            result->Success();
          } else if (call.method == "delete") {
            values.erase(name);
            result->Success();
          } else {
            result->NotImplemented();
          }
        });
  }
  // The handler captures this, so it is detached before the map goes away.
  ~FakeSecureStore() { _channel.SetMethodCallHandler(nullptr); }

  std::map<std::string, std::string> values;

private:
  engine::MethodChannel _channel;
};

} // namespace tavrin::test
