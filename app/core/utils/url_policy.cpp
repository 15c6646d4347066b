/*
 * Judges URLs by scheme and host text alone, each check building on the one above.
 */
#include "core/utils/url_policy.h"

#include <QHostAddress>

namespace tavrin {

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  // Parses address literals without a name lookup, so "dev.local" gives a null address and false.
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

bool isAllowedRemoteUrl(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

QString allowedImageUrl(const QString& text) {
  // Strict mode rejects malformed text that the default tolerant mode would repair.
  return isAllowedRemoteUrl(QUrl(text, QUrl::StrictMode)) ? text : QString();
}

}  // namespace tavrin
