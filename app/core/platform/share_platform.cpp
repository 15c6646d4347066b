/*
 * Sends a link to the host's share channel as text and tells, by build platform, whether it ends
 * up on the clipboard.
 */
#include "core/platform/share_platform.h"

#include <QtGlobal>

namespace tavrin {

using engine::EncodableMap;
using engine::EncodableValue;

std::shared_ptr<SharePlatform> SharePlatform::platform() {
  return std::make_shared<ChannelSharePlatform>();
}

ChannelSharePlatform::ChannelSharePlatform(engine::BinaryMessenger* messenger)
    : _channel(QString::fromLatin1(kChannelName), messenger) {}

QCoro::Task<void> ChannelSharePlatform::shareUri(QUrl uri) {
  // FullyEncoded keeps the link plain ASCII: a space in the path travels as %20.
  EncodableMap arguments{
      {EncodableValue("uri"), EncodableValue(uri.toString(QUrl::FullyEncoded).toStdString())}};
  co_await _channel.invoke(QStringLiteral("shareUri"), std::move(arguments));
}

bool ChannelSharePlatform::copiesToClipboard() const {
#if defined(Q_OS_LINUX)
  return true;
#else
  return false;
#endif
}

}  // namespace tavrin
