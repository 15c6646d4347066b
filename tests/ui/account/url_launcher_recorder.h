// The host's end of the URL-launcher channel, in memory: it records what the app asked to open
// instead of starting a browser or a mail client, and answers that it opened it.
#pragma once

#include <QStringList>
#include <memory>

#include "core/platform/url_launcher.h"
#include "tavrin/engine/method_channel.h"

namespace tavrin::test {

class UrlLauncherRecorder {
 public:
  explicit UrlLauncherRecorder(engine::BinaryMessenger* messenger)
      : _channel(messenger, ChannelUrlLauncher::kChannelName) {
    _channel.SetMethodCallHandler(
        [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
          const auto* url = call.arguments.Find("url");
          if (url == nullptr || !url->Is<std::string>()) return result->Error("bad_arguments");
          if (call.method == "launch") opened << QString::fromStdString(url->As<std::string>());
          result->Success(engine::EncodableValue(true));
        });
  }
  ~UrlLauncherRecorder() { _channel.SetMethodCallHandler(nullptr); }

  // Every URL the app asked to open, in order.
  QStringList opened;

 private:
  engine::MethodChannel _channel;
};

}  // namespace tavrin::test
