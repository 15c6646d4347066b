// The app's side of the secure key-value store plugin: every call goes over the plugin's channel
// and completes when the platform store has answered. A store that cannot be reached, is locked
// or holds damaged data fails the call with PlatformError (its code tells which); there is no
// plain-text fallback. Keys and values are never logged.
#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <optional>

#include "core/platform/platform_channel.h"

namespace tavrin {

class SecureStorage {
 public:
  static constexpr const char* kChannelName = "tavrin/secure_storage";

  // Without a messenger, the engine binding's is used.
  explicit SecureStorage(engine::BinaryMessenger* messenger = nullptr);

  // The value under `key`, or nothing when absent.
  QCoro::Task<std::optional<QString>> read(QString key) const;
  QCoro::Task<void> write(QString key, QString value) const;
  // Deleting an absent key is not an error.
  QCoro::Task<void> remove(QString key) const;
  // Every key this application has stored, with its value.
  QCoro::Task<QMap<QString, QString>> readAll() const;
  QCoro::Task<void> removeAll() const;

 private:
  PlatformChannel _channel;
};

}  // namespace tavrin
