/*
 * Answers the launch and canLaunch channel calls. A call passes the same gates in order: known
 * method, string "url" argument, allowed URL. Only then is the opener asked, so it never sees a
 * URL that IsLaunchableUrl rejected.
 */
#include "url_launcher_plugin.h"

#include "tavrin/plugins/url_launcher.h"
#include "url_rule.h"

namespace tavrin::plugins {

UrlLauncherPlugin::UrlLauncherPlugin(engine::BinaryMessenger* messenger,
                                     std::unique_ptr<UrlOpener> opener)
    : channel_(messenger, kUrlLauncherChannelName), opener_(std::move(opener)) {
  channel_.SetMethodCallHandler(
      [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        HandleMethodCall(call, std::move(result));
      });
}

// The handler captures `this`, so it is removed before opener_ and channel_ are destroyed.
UrlLauncherPlugin::~UrlLauncherPlugin() { channel_.SetMethodCallHandler(nullptr); }

void UrlLauncherPlugin::HandleMethodCall(const engine::MethodCall& call,
                                         std::unique_ptr<engine::MethodResult> result) {
  const bool launch = call.method == "launch";
  if (!launch && call.method != "canLaunch") {
    result->NotImplemented();
    return;
  }
  const engine::EncodableValue* value = call.arguments.Find("url");
  // A missing argument and one of another type both end as a null `url` and share the error below.
  const std::string* url = value != nullptr ? value->TryAs<std::string>() : nullptr;
  if (url == nullptr) {
    result->Error(kUrlLauncherBadArguments, "The argument \"url\" must be a string");
    return;
  }
  if (!IsLaunchableUrl(*url)) {
    result->Success(false);
    return;
  }
  result->Success(launch ? opener_->Open(*url) : opener_->CanOpen(*url));
}

}  // namespace tavrin::plugins
