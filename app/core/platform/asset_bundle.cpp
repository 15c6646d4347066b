/*
 * Loads bundled texts from disk on first use and serves later requests from a process-wide cache.
 */
#include "core/platform/asset_bundle.h"

#include <QFile>
#include <QHash>

#include "core/platform/environment_file.h"
#include "core/resources/theme.h"

namespace tavrin {
namespace {

QHash<QString, QString>& cache() {
  static QHash<QString, QString> texts;
  return texts;
}

}  // namespace

QString AssetBundle::loadString(const QString& path) {
  // The full path is the cache key, so the same `path` under another assets root is a separate
  // entry. A failed open stores nothing, and the next call tries the disk again.
  const QString file_name = Theme::assetsRoot() + QLatin1Char('/') + path;
  const auto cached = cache().constFind(file_name);
  if (cached != cache().constEnd()) return *cached;
  QFile file(file_name);
  if (!file.open(QIODevice::ReadOnly)) {
    throw FileNotFoundError(QStringLiteral("Unable to load asset: \"%1\".").arg(path));
  }
  const QString text = QString::fromUtf8(file.readAll());
  cache().insert(file_name, text);
  return text;
}

void AssetBundle::clearCache() { cache().clear(); }

}  // namespace tavrin
