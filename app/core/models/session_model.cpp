/*
 * Decodes a session's tokens and expiry moments, then answers questions about its lifetime. The
 * time comes from the Clock passed in, so the answers depend only on the stored moments and that
 * clock.
 */
#include "core/models/session_model.h"

#include "core/models/json_fields.h"
#include "core/utils/errors.h"

namespace tavrin {
namespace {

// Beyond this QDateTime cannot represent the moment.
constexpr qint64 kMaxMoment = 8'640'000'000'000'000;

QDateTime moment(const QJsonObject& json, const QString& key) {
  const qint64 milliseconds = json::requireInteger(json, key);
  // This error is a plain TypeError, without the key() that json::FieldTypeError carries.
  if (milliseconds > kMaxMoment || milliseconds < -kMaxMoment) {
    throw TypeError(QStringLiteral("\"%1\" is outside the range of dates").arg(key));
  }
  return QDateTime::fromMSecsSinceEpoch(milliseconds);
}

}  // namespace

SessionModel SessionModel::fromJson(const QJsonObject& json) {
  return SessionModel{json::requireString(json, QStringLiteral("access_token")),
                      moment(json, QStringLiteral("expiresAt")),
                      json::requireString(json, QStringLiteral("refresh_token")),
                      moment(json, QStringLiteral("refreshExpiresAt"))};
}

// The comparison is strict: a token expiring exactly now is already invalid.
bool SessionModel::isAccessTokenValid(const Clock& clock) const { return expiresAt > clock.now(); }

bool SessionModel::isRefreshTokenValid(const Clock& clock) const {
  return refreshExpiresAt > clock.now();
}

// Looks at the refresh token alone, so an expired access token does not by itself make the session
// fully expired.
bool SessionModel::isFullyExpired(const Clock& clock) const { return !isRefreshTokenValid(clock); }

bool SessionModel::needsRefresh(const Clock& clock) const {
  const auto margin = std::chrono::duration_cast<std::chrono::milliseconds>(kRefreshMargin);
  // Also true once the access token has expired, as long as the refresh token is still valid; with
  // that gone too, the answer is false.
  return expiresAt <= clock.now().addMSecs(margin.count()) && isRefreshTokenValid(clock);
}

}  // namespace tavrin
