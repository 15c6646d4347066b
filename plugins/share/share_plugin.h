// The channel side of sharing: checks the arguments and hands the link to the share target, all on
// the platform thread.
#pragma once

#include <memory>

#include "share_target.h"
#include "tavrin/engine/method_channel.h"
#include "tavrin/engine/plugin_registrar.h"

namespace tavrin::plugins {

class SharePlugin : public engine::Plugin {
 public:
  SharePlugin(engine::BinaryMessenger* messenger, std::unique_ptr<ShareTarget> target);
  ~SharePlugin() override;

  SharePlugin(const SharePlugin&) = delete;
  SharePlugin& operator=(const SharePlugin&) = delete;

 private:
  void HandleMethodCall(const engine::MethodCall& call,
                        std::unique_ptr<engine::MethodResult> result);

  engine::MethodChannel channel_;
  std::unique_ptr<ShareTarget> target_;
};

}  // namespace tavrin::plugins
