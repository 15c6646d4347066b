// The one place every small persistent record is kept, with its key and encoding: settings,
// onboarding flags and the tunnel session's start in the preferences store; the selected server
// and the server catalogue, which carry tunnel credentials, and the cached user, which carries the
// e-mail address, in the secure store.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QRect>
#include <chrono>
#include <memory>
#include <optional>

#include "core/models/server_model.h"
#include "core/models/user_model.h"

namespace tavrin {

class PreferencesStore;
class SecureStorage;

class PreferencesService {
 public:
  // Preferences-store keys.
  static constexpr const char* kPrivacyNoticeAcceptedKey = "is_privacy_notice_accepted_v2";
  static constexpr const char* kWarningShowedKey = "warning_showed";
  static constexpr const char* kPushRequestedKey = "push_requested";
  static constexpr const char* kVpnStartTimeKey = "vpn_start_time";
  // Set before a sign-out removes the stored session, cleared once the removals succeeded.
  static constexpr const char* kSignOutPendingKey = "sign_out_pending";
  // The main window's last frame, "x,y,width,height" in device-independent pixels.
  static constexpr const char* kWindowGeometryKey = "window_geometry";
  // The account view's start-up choices; the session's autostart entry mirrors the first.
  static constexpr const char* kStartAtLoginKey = "start_at_login";
  static constexpr const char* kConnectOnStartKey = "connect_on_start";
  // Secure-store keys.
  static constexpr const char* kServerKey = "server_v3";
  static constexpr const char* kServerCacheKey = "server_cache_v3";
  // In the secure store; earlier builds kept it in the preferences file, where init() removes it.
  static constexpr const char* kUserKey = "user";

  PreferencesService(std::shared_ptr<PreferencesStore> store,
                     std::shared_ptr<SecureStorage> secureStorage);

  // Completes once the preferences store is open and loaded; must come before any other call.
  QCoro::Task<void> init();

  // The selected server, or nothing. Malformed JSON or a bad record is an error for the caller.
  QCoro::Task<std::optional<ServerModel>> getServer() const;
  // Starts writing the server without waiting; with nothing, the stored server stays.
  void setServer(const std::optional<ServerModel>& server) const;
  // Starts writing the catalogue without waiting.
  void saveServers(const QList<ServerModel>& servers) const;
  // The cached catalogue, empty when there is none. Bad data is an error for the caller.
  QCoro::Task<QList<ServerModel>> loadServers() const;

  // The cached user; nothing when absent or when the stored value does not decode.
  QCoro::Task<std::optional<UserModel>> getUser() const;
  // Start writing or removing the user without waiting; a failed removal is not reported.
  void setUser(const UserModel& user) const;
  void removeUser() const;
  // The same removal, for a caller that needs to know it happened.
  QCoro::Task<void> removeUserNow() const;

  bool getIsPrivacyNoticeAccepted() const;
  bool getIsWarningShowed() const;
  bool wasPushRequested() const;
  // Each stores true; the returned completion is the disk write, which callers need not await.
  QCoro::Task<void> setPrivacyNoticeAccepted() const;
  QCoro::Task<void> setWarningShowed() const;
  QCoro::Task<void> setPushRequested() const;

  // A sign-out whose removals from the secure store have not all succeeded yet.
  bool isSignOutPending() const;
  // True stores the mark, false removes it; completes once the change is on disk.
  QCoro::Task<void> setSignOutPending(bool pending) const;

  // Milliseconds since the epoch, or nothing when no session is running.
  std::optional<qint64> getVPNStartTime() const;
  // Stores the moment as whole milliseconds since the epoch, rounded down.
  QCoro::Task<void> setVPNStartTime(std::chrono::sys_time<std::chrono::microseconds> time) const;
  QCoro::Task<void> setVPNStartTime(const QDateTime& time) const;
  QCoro::Task<void> resetVPNStartTime() const;

  // The window's last frame; nothing when none was kept or the stored text does not parse to a
  // non-empty rectangle.
  std::optional<QRect> getWindowGeometry() const;
  QCoro::Task<void> setWindowGeometry(const QRect& geometry) const;

  // Both default to off; each setter completes once the change is on disk.
  bool getStartAtLogin() const;
  bool getConnectOnStart() const;
  QCoro::Task<void> setStartAtLogin(bool enabled) const;
  QCoro::Task<void> setConnectOnStart(bool enabled) const;

 private:
  void _assertInitialized() const;
  bool _flag(const char* key) const;

  std::shared_ptr<PreferencesStore> _store;
  std::shared_ptr<SecureStorage> _secureStorage;
  bool _initialized = false;
};

}  // namespace tavrin
