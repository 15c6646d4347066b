/*
 * Keeps a session as four text entries in the secure store, the tokens as they are and the two
 * expiry moments as decimal milliseconds since the epoch. Reading is all or nothing: a missing
 * entry or an unusable moment makes the read clear all four keys and return none. No operation
 * here is atomic or takes a lock, so a save, read or clear that overlaps another can mix old and
 * new entries; the caller has to run them one after another.
 */
#include "core/services/auth/session_storage.h"

#include <utility>

#include "core/platform/secure_storage.h"
#include "core/utils/windows_diagnostics.h"

namespace tavrin {
namespace {

// Stored moments the dates cannot hold count as damaged.
constexpr qint64 kMaxMoment = 8'640'000'000'000'000;

QString millisecondsText(const QDateTime& moment) {
  return QString::number(moment.toMSecsSinceEpoch());
}

// Text that is no base-10 integer, or one too large for qint64, fails through `ok`. The bound
// itself is allowed: 8640000000000000 passes and 8640000000000001 gives none.
std::optional<QDateTime> parseMoment(const QString& text) {
  bool ok = false;
  const qint64 milliseconds = text.toLongLong(&ok, 10);
  if (!ok || milliseconds > kMaxMoment || milliseconds < -kMaxMoment) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(milliseconds);
}

}  // namespace

SessionStorage::SessionStorage(std::shared_ptr<SecureStorage> store) : _store(std::move(store)) {}

QCoro::Task<void> SessionStorage::saveSession(SessionModel session) {
  // The coroutine holds its own reference, so the store stays alive while a write is suspended.
  const auto store = _store;
  const std::pair<QString, QString> entries[] = {
      {kAccessTokenKey, session.accessToken},
      {kAccessExpirationKey, millisecondsText(session.expiresAt)},
      {kRefreshTokenKey, session.refreshToken},
      {kRefreshExpirationKey, millisecondsText(session.refreshExpiresAt)}};
  // One at a time, each finished before the next starts.
  for (const auto& [key, value] : entries) {
    QCoro::Task<void> writing = store->write(key, value);
    co_await writing;
  }
}

QCoro::Task<std::optional<SessionModel>> SessionStorage::readSession() {
  const auto store = _store;
  // Started together; tasks run from their first line.
  auto accessTokenRead = store->read(QString::fromLatin1(kAccessTokenKey));
  auto accessExpirationRead = store->read(QString::fromLatin1(kAccessExpirationKey));
  auto refreshTokenRead = store->read(QString::fromLatin1(kRefreshTokenKey));
  auto refreshExpirationRead = store->read(QString::fromLatin1(kRefreshExpirationKey));
  const std::optional<QString> accessToken = co_await accessTokenRead;
  const std::optional<QString> accessExpiration = co_await accessExpirationRead;
  const std::optional<QString> refreshToken = co_await refreshTokenRead;
  const std::optional<QString> refreshExpiration = co_await refreshExpirationRead;

  // Tests presence only: an entry holding an empty token passes, while an empty expiry is caught
  // by parseMoment() below.
  if (!accessToken || !accessExpiration || !refreshToken || !refreshExpiration) {
    WindowsDiagnostics::write(QStringLiteral("Stored session missing or incomplete"));
    QCoro::Task<void> clearing = clearSession();
    co_await clearing;
    co_return std::nullopt;
  }
  const auto expiresAt = parseMoment(*accessExpiration);
  const auto refreshExpiresAt = parseMoment(*refreshExpiration);
  if (!expiresAt || !refreshExpiresAt) {
    WindowsDiagnostics::write(QStringLiteral("Stored session has invalid expiration timestamps"));
    QCoro::Task<void> clearing = clearSession();
    co_await clearing;
    co_return std::nullopt;
  }
  co_return SessionModel{*accessToken, *expiresAt, *refreshToken, *refreshExpiresAt};
}

QCoro::Task<void> SessionStorage::clearSession() {
  const auto store = _store;
  const QString keys[] = {kAccessTokenKey, kAccessExpirationKey, kRefreshTokenKey,
                          kRefreshExpirationKey};
  // A removal that throws ends the loop. Failing at the third key leaves the refresh pair, which
  // readSession() treats as incomplete and clears again.
  for (const QString& key : keys) {
    QCoro::Task<void> removing = store->remove(key);
    co_await removing;
  }
}

}  // namespace tavrin
