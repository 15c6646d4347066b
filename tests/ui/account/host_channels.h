// The host's side of the two plugin channels the account view reaches, in memory: the secure
// store (where the session lives) and the URL launcher, which records what it was asked to open
// instead of starting a browser or a mail client.
#pragma once

#include <QStringList>
#include <map>
#include <memory>
#include <string>

#include "tavrin/engine/method_channel.h"

namespace tavrin::test {

class HostChannels {
 public:
  explicit HostChannels(engine::BinaryMessenger* messenger)
      : _secureStore(messenger, "tavrin/secure_storage"),
        _urlLauncher(messenger, "tavrin/url_launcher") {
    _secureStore.SetMethodCallHandler(
        [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
          const auto* key = call.arguments.Find("key");
          const std::string name =
              key != nullptr && key->Is<std::string>() ? key->As<std::string>() : std::string();
          if (call.method == "read") {
            const auto it = secureValues.find(name);
            result->Success(it == secureValues.end() ? engine::EncodableValue()
                                                     : engine::EncodableValue(it->second));
          } else if (call.method == "write") {
            secureValues[name] = call.arguments.Find("value")->As<std::string>();
            result->Success();
          } else if (call.method == "delete") {
            secureValues.erase(name);
            result->Success();
          } else {
            result->NotImplemented();
          }
        });
    _urlLauncher.SetMethodCallHandler(
        [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
          const auto* url = call.arguments.Find("url");
          if (url == nullptr || !url->Is<std::string>()) {
            result->Error("bad_arguments");
            return;
          }
          if (call.method == "launch") opened << QString::fromStdString(url->As<std::string>());
          result->Success(engine::EncodableValue(true));
        });
  }
  ~HostChannels() {
    _secureStore.SetMethodCallHandler(nullptr);
    _urlLauncher.SetMethodCallHandler(nullptr);
  }

  std::map<std::string, std::string> secureValues;
  // Every URL the app asked to open, in order.
  QStringList opened;

 private:
  engine::MethodChannel _secureStore;
  engine::MethodChannel _urlLauncher;
};

}  // namespace tavrin::test
