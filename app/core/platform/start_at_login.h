// Whether the desktop session starts the app (hidden) at login, through the host's channel. An
// interface so that the account view's switch can be tested without touching the real session.
#pragma once

#include <QCoroTask>
#include <memory>

#include "core/platform/platform_channel.h"

namespace tavrin {

class StartAtLogin {
 public:
  virtual ~StartAtLogin() = default;

  virtual QCoro::Task<bool> isEnabled() = 0;
  // Writes or removes the session's entry; a failure reaches the caller as PlatformError.
  virtual QCoro::Task<void> setEnabled(bool enabled) = 0;

  // The running host's, over its channel.
  static std::shared_ptr<StartAtLogin> platform();
};

class ChannelStartAtLogin : public StartAtLogin {
 public:
  static constexpr const char* kChannelName = "tavrin_vpn/start_at_login";

  // Without a messenger, the engine binding's is used.
  explicit ChannelStartAtLogin(engine::BinaryMessenger* messenger = nullptr);

  QCoro::Task<bool> isEnabled() override;
  QCoro::Task<void> setEnabled(bool enabled) override;

 private:
  PlatformChannel _channel;
};

}  // namespace tavrin
