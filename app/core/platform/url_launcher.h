// Opens links outside the application (the default browser, the mail client) through the host's
// URL-launcher plugin. An interface so that flows which open a browser can be driven by tests.
#pragma once

#include <QCoroTask>
#include <QUrl>
#include <memory>

#include "core/platform/platform_channel.h"

namespace tavrin {

class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;

  // Opens `url` in the default external application; false when nothing could open it.
  virtual QCoro::Task<bool> launchUrl(QUrl url) = 0;
  // Whether some application is registered for the URL's scheme.
  virtual QCoro::Task<bool> canLaunchUrl(QUrl url) = 0;

  // The launcher of the running host, over its plugin channel.
  static std::shared_ptr<UrlLauncher> platform();
};

class ChannelUrlLauncher : public UrlLauncher {
 public:
  static constexpr const char* kChannelName = "tavrin/url_launcher";

  // Without a messenger, the engine binding's is used.
  explicit ChannelUrlLauncher(engine::BinaryMessenger* messenger = nullptr);

  QCoro::Task<bool> launchUrl(QUrl url) override;
  QCoro::Task<bool> canLaunchUrl(QUrl url) override;

 private:
  PlatformChannel _channel;
};

}  // namespace tavrin
