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
  // True where a desktop has no share sheet and the link lands on the clipboard without anything
  // on screen: the app then says so itself.
  virtual bool copiesToClipboard() const { return false; }

  // The share facility of the running host, over its plugin channel.
  static std::shared_ptr<SharePlatform> platform();
};

class ChannelSharePlatform : public SharePlatform {
 public:
  static constexpr const char* kChannelName = "tavrin/share";

  // Without a messenger, the engine binding's is used.
  explicit ChannelSharePlatform(engine::BinaryMessenger* messenger = nullptr);

  QCoro::Task<void> shareUri(QUrl uri) override;
  // The Linux host's share plugin copies to the clipboard; Windows opens its share sheet.
  bool copiesToClipboard() const override;

 private:
  PlatformChannel _channel;
};

}  // namespace tavrin
