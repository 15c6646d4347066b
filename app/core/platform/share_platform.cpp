#include "core/platform/share_platform.h"

namespace tavrin {

using engine::EncodableMap;
using engine::EncodableValue;

std::shared_ptr<SharePlatform> SharePlatform::platform() {
  return std::make_shared<ChannelSharePlatform>();
}

ChannelSharePlatform::ChannelSharePlatform(engine::BinaryMessenger* messenger)
    : _channel(QString::fromLatin1(kChannelName), messenger) {}

QCoro::Task<void> ChannelSharePlatform::shareUri(QUrl uri) {
  EncodableMap arguments{
      {EncodableValue("uri"), EncodableValue(uri.toString(QUrl::FullyEncoded).toStdString())}};
  co_await _channel.invoke(QStringLiteral("shareUri"), std::move(arguments));
}

}  // namespace tavrin
