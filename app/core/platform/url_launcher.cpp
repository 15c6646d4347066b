/*
 * Both questions take the same path: the URL is packed into a one-entry map, sent over the plugin
 * channel, and the reply is unpacked as a bool.
 */
#include "core/platform/url_launcher.h"

#include "core/utils/errors.h"

namespace tavrin {

using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// The URL goes out fully encoded, so a space in its path travels as %20.
EncodableValue urlArguments(const QUrl& url) {
  return EncodableMap{
      {EncodableValue("url"), EncodableValue(url.toString(QUrl::FullyEncoded).toStdString())}};
}

// A reply of another type throws instead of passing for false, which callers would read as a plain
// "no" from the host.
bool answerFlag(const EncodableValue& answer, const char* method) {
  const auto* flag = answer.TryAs<bool>();
  if (flag == nullptr) {
    throw TypeError(QStringLiteral("The URL launcher answered %1 with an unexpected value")
                        .arg(QLatin1String(method)));
  }
  return *flag;
}

}  // namespace

std::shared_ptr<UrlLauncher> UrlLauncher::platform() {
  return std::make_shared<ChannelUrlLauncher>();
}

ChannelUrlLauncher::ChannelUrlLauncher(engine::BinaryMessenger* messenger)
    : _channel(QString::fromLatin1(kChannelName), messenger) {}

QCoro::Task<bool> ChannelUrlLauncher::launchUrl(QUrl url) {
  const EncodableValue answer =
      co_await _channel.invoke(QStringLiteral("launch"), urlArguments(url));
  co_return answerFlag(answer, "launch");
}

QCoro::Task<bool> ChannelUrlLauncher::canLaunchUrl(QUrl url) {
  const EncodableValue answer =
      co_await _channel.invoke(QStringLiteral("canLaunch"), urlArguments(url));
  co_return answerFlag(answer, "canLaunch");
}

}  // namespace tavrin
