// Owns the signed-in user's session: restores it at start-up, keeps the persisted copy in step,
// refreshes it (once, however many callers ask) and tells listeners whenever it changes.
#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/broadcast.h"
#include "core/async/serial_queue.h"
#include "core/async/single_flight.h"
#include "core/models/session_model.h"
#include "core/models/user_model.h"
#include "core/services/auth/auth_api.h"
#include "core/services/auth/session_storage.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"
#include "core/utils/logger.h"

namespace tavrin {

class AnalyticsService;
class HttpClient;
class PreferencesService;
class WindowsGoogleAuth;

// A refresh failed for a reason other than the backend refusing the refresh token.
TAVRIN_ERROR(FailedToRefreshTokenException, AppError)

// Carries nothing: listeners read AuthService::session().
struct AuthStateChange {};

class AuthService : public Logger {
 public:
  // `client` is a backend client without interceptor; without `storage` the session is kept in the
  // platform's secure store. With `preferences` a sign-out that the secure store refuses is marked
  // there and finished at the next start; they must be initialised before init() runs.
  AuthService(std::shared_ptr<AnalyticsService> analytics, std::shared_ptr<HttpClient> client,
              std::shared_ptr<SessionStorage> storage = nullptr, Clock& clock = Clock::system(),
              std::shared_ptr<PreferencesService> preferences = nullptr);

  // Restores the stored session; called once at start-up before anything reads session(). After
  // an unfinished sign-out it retries the removals instead and restores nothing.
  QCoro::Task<void> init();

  const std::optional<SessionModel>& session() const { return _session; }
  // Changes when a sign-in replaces the session or a logout removes it; a refresh keeps it.
  qint64 sessionGeneration() const { return _sessionGeneration; }
  const Clock& clock() const { return _clock; }
  AuthApi& api() { return _api; }

  // Asks the backend to mail a one-time code to `email`; failures are logged and passed on.
  QCoro::Task<void> loginWithEmail(QString email);
  // Trades the mailed code for a session, installs it (a new generation) and returns the user.
  // Failures are logged and passed on; the previous session is then left as it was.
  QCoro::Task<std::optional<UserModel>> verifyCode(QString code, QString device, QString email);

  // Signs in with Google in the system browser and installs the backend's session (a new
  // generation). None when the user declined; other failures are logged and passed on.
  QCoro::Task<std::optional<UserModel>> googleLogin();
  QCoro::Task<std::optional<UserModel>> _googleLoginWithWindowsOAuth();
  // Gives up the Google sign-in that is running, if any: it ends at once as a decline (none), and
  // an answer that comes back afterwards installs no session.
  void cancelGoogleLogin();

  // Builds the browser flow for one attempt from the configured client id and secret. The default
  // uses Google's hosts from the build settings, the host's URL launcher and a fresh plain HTTP
  // client; tests hand in their own launcher and endpoints.
  using WindowsGoogleAuthFactory =
      std::function<std::unique_ptr<WindowsGoogleAuth>(QString clientId, QString clientSecret)>;
  void setWindowsGoogleAuthFactory(WindowsGoogleAuthFactory factory) {
    _windowsGoogleAuthFactory = std::move(factory);
  }

  // For the sign-in flows (a new generation) and the refresh (`isRefresh`, same generation). Emits
  // one change once the session is stored.
  QCoro::Task<void> _setSession(SessionModel session, bool isRefresh = false);
  // Forgets the session locally; signing out on the backend is the caller's business. The session
  // ends and listeners hear of it at once, whatever the secure store does afterwards: a failed
  // removal is written to the diagnostics log, never passed on, and retried at the next start.
  QCoro::Task<void> logout();
  // Renews the session when it needs it, or when `rejectedAccessToken` is still the current token.
  // A backend refusal (401/403) signs out without an error; any other failure raises
  // FailedToRefreshTokenException.
  QCoro::Task<void> refreshSession(std::optional<QString> rejectedAccessToken = std::nullopt);

  Broadcast<AuthStateChange>& authStateChanges() { return _authStateChanges; }
  // No change events are sent after this.
  void closeAuthStateChanges() { _authStateChangesClosed = true; }

 private:
  QCoro::Task<void> _refreshSession(SessionModel session);
  // Storage jobs run one after another; the caller gets its own job's outcome.
  template <typename Job>
  QCoro::Task<void> _queueStorage(Job job) {
    return _storageQueue.run(std::move(job));
  }
  void _notifyAuthStateChange();

  WindowsGoogleAuthFactory _windowsGoogleAuthFactory;
  // The browser flow of the Google sign-in that is running; null between attempts.
  WindowsGoogleAuth* _googleAttempt = nullptr;
  std::shared_ptr<AnalyticsService> _analytics;
  AuthApi _api;
  std::shared_ptr<SessionStorage> _storage;
  Clock& _clock;
  std::shared_ptr<PreferencesService> _preferences;
  std::optional<SessionModel> _session;
  qint64 _sessionGeneration = 0;
  SingleFlight<void> _refreshInFlight;
  SerialQueue _storageQueue;
  Broadcast<AuthStateChange> _authStateChanges;
  bool _authStateChangesClosed = false;
};

}  // namespace tavrin
