/*
 * Reads one locale's JSON file into a hash of key to text, in a plain function that the loader's
 * coroutine wraps. The file is read and parsed without suspending, and an exception reaches
 * whoever awaits load.
 */
#include "core/platform/translation_loader.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/platform/environment_file.h"

namespace tavrin {

Translations loadAssetTranslations(const QString& assetsRoot, const QString& path,
                                   const AppLocale& locale) {
  // With root "/app", path "assets/languages" and tag "en" this is
  // "/app/assets/languages/en.json".
  QFile file(assetsRoot + QLatin1Char('/') + path + QLatin1Char('/') + locale.tag() +
             QStringLiteral(".json"));
  if (!file.open(QIODevice::ReadOnly)) {
    throw FileNotFoundError(QStringLiteral("No translations for ") + locale.tag());
  }
  QJsonParseError parse_error;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse_error);
  // A JSON array parses without error, hence the separate object test.
  if (parse_error.error != QJsonParseError::NoError || !document.isObject()) {
    throw FormatError(QStringLiteral("Malformed translations for ") + locale.tag());
  }
  Translations texts;
  const QJsonObject object = document.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!it->isString()) {
      // A single nested object or number rejects the whole file.
      throw FormatError(QStringLiteral("Translation ") + it.key() + QStringLiteral(" is not text"));
    }
    texts.insert(it.key(), it->toString());
  }
  return texts;
}

QCoro::Task<Translations> AssetTranslationLoader::load(QString path, AppLocale locale) {
  co_return loadAssetTranslations(assetsRoot_, path, locale);
}

}  // namespace tavrin
