/*
 * Fetches remote texts per language, caches them and lays them over the bundled ones. A load first
 * starts a sync and waits a limited time, then reads the asset texts and finally the cache, so the
 * cache is the only link between the two classes: a sync that ends in time shows in this load, a
 * slower one in a later load. Sync failures end in the log, so the load goes on with what is
 * cached.
 */
#include "core/services/translations_service.h"

#include <QJsonDocument>
#include <QLocale>
#include <QUrl>
#include <exception>

#include "core/async/timeout.h"
#include "core/platform/http_client.h"
#include "core/platform/preferences_store.h"
#include "core/services/remote_translation_set.h"
#include "core/utils/errors.h"

namespace tavrin {
namespace {

// The code "he" is cached under "remote_translations_he".
QString cacheKey(const QString &code) {
  return QString::fromLatin1(TranslationsService::kCacheKeyPrefix) + code;
}

}  // namespace

// Going to Qt's language value and back replaces an old alias by the current code, so both
// spellings share one request path and one cache entry. The input is returned when either step
// finds nothing.
QString canonicalLanguageCode(const QString &code) {
  const QLocale::Language language = QLocale::codeToLanguage(code);
  if (language == QLocale::AnyLanguage) return code;
  const QString canonical = QLocale::languageToCode(language);
  return canonical.isEmpty() ? code : canonical;
}

TranslationsService::TranslationsService(std::shared_ptr<HttpClient> client,
                                         std::shared_ptr<PreferencesStore> store)
    : _client(std::move(client)), _store(std::move(store)) {}

QCoro::Task<void> TranslationsService::init() { co_return; }

// A damaged cache entry reads like a missing one, so the next successful sync replaces it.
std::optional<QJsonObject> TranslationsService::_readCache(const QString &code) const {
  const std::optional<QString> text = _store->getString(cacheKey(code));
  if (!text) return std::nullopt;
  return parseRemoteTranslationSet(*text);
}

Translations TranslationsService::cachedStrings(const QString &code) const {
  const std::optional<QJsonObject> cached = _readCache(code);
  if (!cached) return {};
  return remoteTranslationStrings(*cached);
}

// The code is taken by value because the coroutine may outlive its caller's string. The service
// has to be owned by a shared_ptr: otherwise lock() gives null and nothing keeps it alive during
// the waits.
QCoro::Task<bool> TranslationsService::sync(QString code) {
  // The loader may stop waiting for this sync; it runs on to its end and needs
  // its service.
  const std::shared_ptr<TranslationsService> keepAlive = weak_from_this().lock();
  const auto client = _client;
  const auto store = _store;
  bool replaced = false;
  std::exception_ptr failure;
  try {
    // Encoding keeps the code within one path segment: "a/b" becomes "a%2Fb".
    const QString path =
        QStringLiteral("/translations/") + QString::fromLatin1(QUrl::toPercentEncoding(code));
    QCoro::Task<HttpResponse> call = client->get(path);
    const HttpResponse response = co_await call;
    const QJsonObject answer = response.jsonObject();
    // An answer without a "strings" object leaves the cached set in place.
    if (answer.value(QLatin1String("strings")).isObject()) {
      const std::optional<QJsonObject> cached = _readCache(code);
      // A missing stamp counts as null: such a set is always taken.
      const QJsonValue cachedStamp =
          cached ? cached->value(QLatin1String("updated_at")) : QJsonValue();
      // Equal stamps skip the write. If the cached set has a stamp and the answer has none, the
      // two differ and the answer is stored.
      const bool unchanged = cached && !cachedStamp.isNull() && !cachedStamp.isUndefined() &&
                             cachedStamp == answer.value(QLatin1String("updated_at"));
      if (!unchanged) {
        // Kept as received, keys besides "strings" and "updated_at" included.
        QCoro::Task<void> write =
            store->setString(cacheKey(code), QString::fromUtf8(response.rawBody));
        co_await write;
        // Set only after the write has completed, so a failed write is reported as false.
        replaced = true;
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    log(QStringLiteral("Failed to sync translations for ") + code + QStringLiteral(": ") +
        describeError(failure));
  }
  co_return replaced;
}

RemoteTranslationsLoader::RemoteTranslationsLoader(std::shared_ptr<TranslationsService> service,
                                                   QString assetsRoot, Clock &clock,
                                                   Clock::Duration syncWait)
    : _service(std::move(service)),
      _assetsRoot(std::move(assetsRoot)),
      _clock(clock),
      _syncWait(syncWait) {}

QCoro::Task<Translations> RemoteTranslationsLoader::load(QString /*path*/, AppLocale locale) {
  // Members are copied or read before the first wait, so the loader itself may go away while the
  // coroutine is suspended.
  const auto service = _service;
  const QString assetsRoot = _assetsRoot;
  const QString code = canonicalLanguageCode(locale.languageCode);

  QCoro::Task<bool> sync = service->sync(code);
  QCoro::Task<WaitResult<bool>> waited = waitAtMost(std::move(sync), _syncWait, _clock);
  // The result is ignored: after a timeout, a failure or an unchanged set, the cache is read all
  // the same.
  co_await waited;

  Translations texts =
      loadAssetTranslations(assetsRoot, QStringLiteral("assets/languages"), locale);
  // The cache is looked up by the canonical code that sync() wrote under, while the asset file
  // above is chosen by the full locale.
  const Translations remote = service->cachedStrings(code);
  // Inserting replaces the asset text of the same key and also adds keys the asset file lacks.
  for (auto it = remote.cbegin(); it != remote.cend(); ++it) texts.insert(it.key(), it.value());
  co_return texts;
}

}  // namespace tavrin
