// The channel side of the URL launcher: checks the arguments and the URL, then asks the opener.
// Everything runs on the platform thread.
#pragma once

#include <memory>

#include "tavrin/engine/method_channel.h"
#include "tavrin/engine/plugin_registrar.h"
#include "url_opener.h"

namespace tavrin::plugins {

class UrlLauncherPlugin : public engine::Plugin {
 public:
  UrlLauncherPlugin(engine::BinaryMessenger* messenger, std::unique_ptr<UrlOpener> opener);
  ~UrlLauncherPlugin() override;

  UrlLauncherPlugin(const UrlLauncherPlugin&) = delete;
  UrlLauncherPlugin& operator=(const UrlLauncherPlugin&) = delete;

 private:
  void HandleMethodCall(const engine::MethodCall& call,
                        std::unique_ptr<engine::MethodResult> result);

  engine::MethodChannel channel_;
  std::unique_ptr<UrlOpener> opener_;
};

}  // namespace tavrin::plugins
