// Hands a link to the system's share facility through the host's share plugin. An interface so
// that the account actions can be tested without a desktop.
#pragma once

#include <QCoroTask>
#include <QUrl>
#include <memory>

#include "core/platform/platform_channel.h"

namespace tavrin {

class SharePlatform {
 public:
  virtual ~SharePlatform() = default;

  // Completes once the platform has taken the link; a platform failure raises PlatformError.
  virtual QCoro::Task<void> shareUri(QUrl uri) = 0;

  // The share facility of the running host, over its plugin channel.
  static std::shared_ptr<SharePlatform> platform();
};

class ChannelSharePlatform : public SharePlatform {
 public:
  static constexpr const char* kChannelName = "tavrin/share";

  // Without a messenger, the engine binding's is used.
  explicit ChannelSharePlatform(engine::BinaryMessenger* messenger = nullptr);

  QCoro::Task<void> shareUri(QUrl uri) override;

 private:
  PlatformChannel _channel;
};

}  // namespace tavrin
