/*
 * Converts typed settings and models to the text, flags and integers kept in two shared stores,
 * and back. Models travel as compact JSON through the secure store, which is read asynchronously;
 * flags, the tunnel start time and the window frame come straight from the preferences store,
 * whose changes return a task. init() has to run first, since the other methods assert the flag it
 * sets, directly or through a method they call. Model writes are spawned and their outcome does
 * not reach the caller, while removeUserNow() hands its task back.
 */
#include "core/services/preferences_service.h"

#include <QJsonDocument>
#include <QStringList>

#include "core/async/spawn.h"
#include "core/models/json_fields.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secure_storage.h"

namespace tavrin {
namespace {

// Anything that is not an array is written as an object, so a value that is neither, such as a
// number, comes out as "{}".
QString compact(const QJsonValue& value) {
  return value.isArray()
             ? QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact))
             : QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

}  // namespace

PreferencesService::PreferencesService(std::shared_ptr<PreferencesStore> store,
                                       std::shared_ptr<SecureStorage> secureStorage)
    : _store(std::move(store)), _secureStorage(std::move(secureStorage)) {}

// The flag is set before the removal is awaited, so the service already counts as initialized
// while the old record is being deleted, and stays so if that deletion throws.
QCoro::Task<void> PreferencesService::init() {
  // The store loads its in-memory copy when it is opened, before it is handed to us.
  _initialized = true;
  // The user record (with the e-mail address) no longer belongs in the plain preferences file.
  if (_store->contains(QString::fromLatin1(kUserKey))) {
    // The coroutine holds its own reference, so the store survives the wait even if this service
    // is destroyed meanwhile.
    const std::shared_ptr<PreferencesStore> store = _store;
    co_await store->remove(QString::fromLatin1(kUserKey));
  }
}

// Q_ASSERT_X compiles to nothing when QT_NO_DEBUG is defined, so such builds do not check the call
// order.
void PreferencesService::_assertInitialized() const {
  Q_ASSERT_X(_initialized, "PreferencesService", "used before init() completed");
}

QCoro::Task<std::optional<ServerModel>> PreferencesService::getServer() const {
  _assertInitialized();
  // After the wait only locals and static members are used, so the read can finish without this
  // object. The later reads follow the same pattern.
  const std::shared_ptr<SecureStorage> secure = _secureStorage;
  const std::optional<QString> text = co_await secure->read(QString::fromLatin1(kServerKey));
  if (!text) co_return std::nullopt;
  // Nothing is caught here, unlike in getUser(): a server that does not decode must not look like
  // one that was never chosen.
  co_return ServerModel::fromJson(json::parse(*text));
}

void PreferencesService::setServer(const std::optional<ServerModel>& server) const {
  _assertInitialized();
  if (!server) return;
  // The JSON text is complete before the task is spawned, so the caller's model need not outlive
  // this call.
  spawn(_secureStorage->write(QString::fromLatin1(kServerKey), compact(server->toJson())));
}

// The catalogue is stored as one value under one key, so each save replaces the previous list as a
// whole and nothing is merged.
void PreferencesService::saveServers(const QList<ServerModel>& servers) const {
  _assertInitialized();
  spawn(_secureStorage->write(QString::fromLatin1(kServerCacheKey),
                              compact(ServerModel::listToJson(servers))));
}

QCoro::Task<QList<ServerModel>> PreferencesService::loadServers() const {
  _assertInitialized();
  const std::shared_ptr<SecureStorage> secure = _secureStorage;
  const std::optional<QString> text = co_await secure->read(QString::fromLatin1(kServerCacheKey));
  if (!text) co_return QList<ServerModel>{};
  co_return ServerModel::listFromJson(json::parse(*text));
}

QCoro::Task<std::optional<UserModel>> PreferencesService::getUser() const {
  _assertInitialized();
  const std::shared_ptr<SecureStorage> secure = _secureStorage;
  const std::optional<QString> text = co_await secure->read(QString::fromLatin1(kUserKey));
  if (!text) co_return std::nullopt;
  // Only decoding is guarded. The read above stays outside the try block, so a failing secure
  // store still reaches the caller as an exception.
  try {
    co_return UserModel::fromJson(json::parse(*text));
  } catch (const std::exception&) {
    // A damaged cache only costs a refetch.
    co_return std::nullopt;
  }
}

// The write has merely been started on return, so a getUser() issued straight afterwards may still
// see the previous record.
void PreferencesService::setUser(const UserModel& user) const {
  _assertInitialized();
  spawn(_secureStorage->write(QString::fromLatin1(kUserKey), compact(user.toJson())));
}

void PreferencesService::removeUser() const {
  // A refused removal is the sign-out's to report and to retry at the next start; this copy of
  // it stays quiet so that the user hears of the failure once.
  spawn([](QCoro::Task<void> removing) -> QCoro::Task<void> {
    // The task arrives as a parameter because the coroutine frame owns its parameters. A capture
    // would live in the temporary lambda, which is gone at the end of the statement, possibly
    // before the removal finishes.
    try {
      co_await removing;
    } catch (...) {
    }
  }(removeUserNow()));
}

// This is a plain function that passes on the store's task, so the assertion runs at the call
// itself and a failed removal shows up when the task is awaited.
QCoro::Task<void> PreferencesService::removeUserNow() const {
  _assertInitialized();
  return _secureStorage->remove(QString::fromLatin1(kUserKey));
}

// A key that was never written reads as false, so an absent flag and a stored false look the same
// to callers.
bool PreferencesService::_flag(const char* key) const {
  _assertInitialized();
  return _store->getBool(QString::fromLatin1(key)).value_or(false);
}

bool PreferencesService::getIsPrivacyNoticeAccepted() const {
  return _flag(kPrivacyNoticeAcceptedKey);
}

bool PreferencesService::getIsWarningShowed() const { return _flag(kWarningShowedKey); }

bool PreferencesService::wasPushRequested() const { return _flag(kPushRequestedKey); }

// This flag and the next two can only be raised: the class has no method that lowers them again.
QCoro::Task<void> PreferencesService::setPrivacyNoticeAccepted() const {
  _assertInitialized();
  return _store->setBool(QString::fromLatin1(kPrivacyNoticeAcceptedKey), true);
}

QCoro::Task<void> PreferencesService::setWarningShowed() const {
  _assertInitialized();
  return _store->setBool(QString::fromLatin1(kWarningShowedKey), true);
}

QCoro::Task<void> PreferencesService::setPushRequested() const {
  _assertInitialized();
  return _store->setBool(QString::fromLatin1(kPushRequestedKey), true);
}

bool PreferencesService::isSignOutPending() const { return _flag(kSignOutPendingKey); }

QCoro::Task<void> PreferencesService::setSignOutPending(bool pending) const {
  _assertInitialized();
  const QString key = QString::fromLatin1(kSignOutPendingKey);
  // Clearing removes the key instead of storing false; isSignOutPending() answers false in either
  // case because _flag() treats a missing key that way.
  return pending ? _store->setBool(key, true) : _store->remove(key);
}

std::optional<qint64> PreferencesService::getVPNStartTime() const {
  _assertInitialized();
  return _store->getInt(QString::fromLatin1(kVpnStartTimeKey));
}

QCoro::Task<void> PreferencesService::setVPNStartTime(
    std::chrono::sys_time<std::chrono::microseconds> time) const {
  _assertInitialized();
  // Flooring rounds towards the past on both sides of the epoch: 1500999 microseconds become 1500
  // ms, and -1 microsecond becomes -1 ms, where a plain duration cast would give 0.
  const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch());
  return _store->setInt(QString::fromLatin1(kVpnStartTimeKey), milliseconds.count());
}

// QDateTime counts in milliseconds, so widening to microseconds and flooring again in the other
// overload loses nothing.
QCoro::Task<void> PreferencesService::setVPNStartTime(const QDateTime& time) const {
  return setVPNStartTime(std::chrono::sys_time<std::chrono::microseconds>(
      std::chrono::milliseconds(time.toMSecsSinceEpoch())));
}

// Removing the key, rather than storing 0, is what makes getVPNStartTime() return nothing; a
// stored 0 would read as the epoch itself.
QCoro::Task<void> PreferencesService::resetVPNStartTime() const {
  _assertInitialized();
  return _store->remove(QString::fromLatin1(kVpnStartTimeKey));
}

std::optional<QRect> PreferencesService::getWindowGeometry() const {
  _assertInitialized();
  const auto text = _store->getString(QString::fromLatin1(kWindowGeometryKey));
  if (!text) return std::nullopt;
  // Empty pieces are kept, so "10,,800,600" still yields four parts and is turned away below when
  // the empty one fails to convert.
  const QStringList parts = text->split(QLatin1Char(','));
  if (parts.size() != 4) return std::nullopt;
  int values[4] = {};
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    values[i] = parts[i].trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
  }
  const QRect geometry(values[0], values[1], values[2], values[3]);
  // Only the size is checked. Negative x or y is valid, as on a screen placed left of or above the
  // primary one.
  if (geometry.width() <= 0 || geometry.height() <= 0) return std::nullopt;
  return geometry;
}

// A rectangle at 10,20 sized 800 by 600 is stored as "10,20,800,600", the order the reader
// expects. An empty rectangle is written too, but getWindowGeometry() then reports nothing.
QCoro::Task<void> PreferencesService::setWindowGeometry(const QRect& geometry) const {
  _assertInitialized();
  return _store->setString(QString::fromLatin1(kWindowGeometryKey), QStringLiteral("%1,%2,%3,%4")
                                                                        .arg(geometry.x())
                                                                        .arg(geometry.y())
                                                                        .arg(geometry.width())
                                                                        .arg(geometry.height()));
}

bool PreferencesService::getStartAtLogin() const { return _flag(kStartAtLoginKey); }

bool PreferencesService::getConnectOnStart() const { return _flag(kConnectOnStartKey); }

// This records the choice and does nothing else; false is stored explicitly here, unlike in
// setSignOutPending().
QCoro::Task<void> PreferencesService::setStartAtLogin(bool enabled) const {
  _assertInitialized();
  return _store->setBool(QString::fromLatin1(kStartAtLoginKey), enabled);
}

QCoro::Task<void> PreferencesService::setConnectOnStart(bool enabled) const {
  _assertInitialized();
  return _store->setBool(QString::fromLatin1(kConnectOnStartKey), enabled);
}

}  // namespace tavrin
