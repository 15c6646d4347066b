// Remote corrections of the interface texts: the backend serves one set of
// strings per language, the latest accepted set is cached in the preferences
// store, and cached remote strings override the bundled asset texts key by key.
#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "core/platform/translation_loader.h"
#include "core/resources/environment.h"
#include "core/utils/clock.h"
#include "core/utils/logger.h"

namespace tavrin {

class HttpClient;
class PreferencesStore;

class TranslationsService : public Logger,
                            public std::enable_shared_from_this<TranslationsService> {
 public:
  // Followed by the language code.
  static constexpr const char *kCacheKeyPrefix = "remote_translations_";

  // `client` is a backend client without the session interceptor: no bearer
  // token is sent. `store` is the preferences store the preferences service
  // uses too.
  TranslationsService(std::shared_ptr<HttpClient> client, std::shared_ptr<PreferencesStore> store);

  // Completes at once: the store loads its in-memory copy when it is opened.
  QCoro::Task<void> init();

  // The cached remote texts of a language: only entries whose value is
  // non-empty text; empty when nothing usable is cached.
  Translations cachedStrings(const QString &code) const;

  // Fetches the language's set and caches it unless the cached one carries the
  // same non-null "updated_at". True when the cache was replaced; every failure
  // is logged and gives false.
  QCoro::Task<bool> sync(QString code);

 private:
  // The cached set, or nothing when absent or not a JSON object.
  std::optional<QJsonObject> _readCache(const QString &code) const;

  std::shared_ptr<HttpClient> _client;
  std::shared_ptr<PreferencesStore> _store;
};

// The localization facility's loader: asset texts of the locale with the cached
// remote texts laid over them, after giving the language's sync a short while
// to finish.
class RemoteTranslationsLoader : public TranslationLoader {
 public:
  static constexpr std::chrono::milliseconds kSyncWait{2000};

  // `assetsRoot` holds "assets/languages/<tag>.json". The sync is waited for at
  // most `syncWait` on `clock`; it goes on afterwards and serves the next load.
  RemoteTranslationsLoader(std::shared_ptr<TranslationsService> service, QString assetsRoot,
                           Clock &clock = Clock::system(), Clock::Duration syncWait = kSyncWait);

  // `path` is not used: the asset folder is always "assets/languages". A
  // missing or malformed asset file fails the load, whatever the cache holds.
  QCoro::Task<Translations> load(QString path, AppLocale locale) override;

 private:
  std::shared_ptr<TranslationsService> _service;
  QString _assetsRoot;
  Clock &_clock;
  Clock::Duration _syncWait;
};

// The current form of a language code ("iw" becomes "he", "no" becomes "nb");
// codes Qt does not know are kept as they are.
QString canonicalLanguageCode(const QString &code);

}  // namespace tavrin
