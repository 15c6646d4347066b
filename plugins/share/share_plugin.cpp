/*
 * Answers each call before the handler returns, with no queue or thread in between.
 * HandleMethodCall checks the method and the link, passes the link to the target, and turns the
 * target's optional error into the channel's answer.
 */
#include "share_plugin.h"

#include "tavrin/engine/utf8.h"
#include "tavrin/plugins/share.h"

namespace tavrin::plugins {

SharePlugin::SharePlugin(engine::BinaryMessenger* messenger, std::unique_ptr<ShareTarget> target)
    : channel_(messenger, kShareChannelName), target_(std::move(target)) {
  channel_.SetMethodCallHandler(
      [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        HandleMethodCall(call, std::move(result));
      });
}

// The handler captures this, so it is removed before the members go.
SharePlugin::~SharePlugin() { channel_.SetMethodCallHandler(nullptr); }

void SharePlugin::HandleMethodCall(const engine::MethodCall& call,
                                   std::unique_ptr<engine::MethodResult> result) {
  if (call.method != "shareUri") {
    result->NotImplemented();
    return;
  }
  const engine::EncodableValue* value = call.arguments.Find("uri");
  const std::string* uri = value != nullptr ? value->TryAs<std::string>() : nullptr;
  // NUL is valid UTF-8 in itself, so it needs a check of its own.
  if (uri == nullptr || uri->empty() || !engine::IsValidUtf8(*uri) ||
      uri->find('\0') != std::string::npos) {
    result->Error(kShareBadArguments, "The argument \"uri\" must be a non-empty UTF-8 string");
    return;
  }
  if (auto error = target_->ShareUri(*uri)) {
    result->Error(error->code, error->message);
    return;
  }
  result->Success();
}

}  // namespace tavrin::plugins
