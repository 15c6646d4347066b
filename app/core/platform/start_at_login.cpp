/*
 * Asks the host over its channel whether the app starts at login, and changes that setting;
 * failures of the call pass on to the awaiting caller.
 */
#include "core/platform/start_at_login.h"

#include "core/utils/errors.h"

namespace tavrin {

using engine::EncodableValue;

std::shared_ptr<StartAtLogin> StartAtLogin::platform() {
  return std::make_shared<ChannelStartAtLogin>();
}

ChannelStartAtLogin::ChannelStartAtLogin(engine::BinaryMessenger* messenger)
    : _channel(QString::fromLatin1(kChannelName), messenger) {}

QCoro::Task<bool> ChannelStartAtLogin::isEnabled() {
  const EncodableValue answer = co_await _channel.invoke(QStringLiteral("isEnabled"));
  const auto* enabled = answer.TryAs<bool>();
  // Anything but a bool, null included, raises an error instead of being taken for "disabled".
  if (enabled == nullptr) {
    throw TypeError(QStringLiteral("The start-at-login channel answered with an unexpected value"));
  }
  co_return *enabled;
}

QCoro::Task<void> ChannelStartAtLogin::setEnabled(bool enabled) {
  co_await _channel.invoke(QStringLiteral("setEnabled"), EncodableValue(enabled));
}

}  // namespace tavrin
