// Where the localization facility gets the texts of a locale from. The asset loader reads the
// bundled files; a remote-aware loader can replace it.
#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>

#include "core/resources/environment.h"

namespace tavrin {

using Translations = QHash<QString, QString>;

class TranslationLoader {
 public:
  virtual ~TranslationLoader() = default;
  // `path` is the translations folder below the assets root ("assets/languages"). Fails when
  // the locale's texts cannot be had.
  virtual QCoro::Task<Translations> load(QString path, AppLocale locale) = 0;
};

// Reads "<assetsRoot>/<path>/<tag>.json", a flat JSON object of key to text. Throws
// FileNotFoundError for a missing file and FormatError for anything but such an object.
Translations loadAssetTranslations(const QString& assetsRoot, const QString& path,
                                   const AppLocale& locale);

class AssetTranslationLoader : public TranslationLoader {
 public:
  explicit AssetTranslationLoader(QString assetsRoot) : assetsRoot_(std::move(assetsRoot)) {}
  QCoro::Task<Translations> load(QString path, AppLocale locale) override;

 private:
  QString assetsRoot_;
};

}  // namespace tavrin
