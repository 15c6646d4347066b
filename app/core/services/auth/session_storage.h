// The session's persisted copy in the secure key-value store, under four keys.
#pragma once

#include <QCoroTask>
#include <memory>
#include <optional>

#include "core/models/session_model.h"

namespace tavrin {

class SecureStorage;

class SessionStorage {
 public:
  static constexpr const char* kAccessTokenKey = "access_token_v1";
  static constexpr const char* kAccessExpirationKey = "access_expiration_time_v1";
  static constexpr const char* kRefreshTokenKey = "refresh_token_v1";
  static constexpr const char* kRefreshExpirationKey = "refresh_expiration_time_v1";

  explicit SessionStorage(std::shared_ptr<SecureStorage> store);

  // Writes the four keys one after another, in the order above.
  QCoro::Task<void> saveSession(SessionModel session);
  // None when nothing usable is stored; a partial or damaged copy is cleared first.
  QCoro::Task<std::optional<SessionModel>> readSession();
  // Deletes the four keys one after another, in the order above.
  QCoro::Task<void> clearSession();

 private:
  std::shared_ptr<SecureStorage> _store;
};

}  // namespace tavrin
