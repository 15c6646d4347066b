// The signed-in user's session: a short-lived access token and the refresh token that renews it.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <chrono>

#include "core/utils/clock.h"

namespace tavrin {

struct SessionModel {
  // An access token this close to its expiry is renewed before it is used.
  static constexpr std::chrono::seconds kRefreshMargin{120};

  QString accessToken;
  QDateTime expiresAt;
  QString refreshToken;
  QDateTime refreshExpiresAt;

  // "access_token", "expiresAt", "refresh_token", "refreshExpiresAt" (milliseconds since the epoch)
  // are all required; a missing key or another JSON type raises TypeError.
  static SessionModel fromJson(const QJsonObject& json);

  bool isAccessTokenValid(const Clock& clock = Clock::system()) const;
  bool isRefreshTokenValid(const Clock& clock = Clock::system()) const;
  bool isFullyExpired(const Clock& clock = Clock::system()) const;
  bool needsRefresh(const Clock& clock = Clock::system()) const;

  bool operator==(const SessionModel&) const = default;
};

}  // namespace tavrin
