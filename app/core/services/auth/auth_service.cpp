#include "core/services/auth/auth_service.h"

#include "core/models/auth_response.h"
#include "core/models/user_exception.h"
#include "core/platform/environment_file.h"
#include "core/platform/http_client.h"
#include "core/platform/secure_storage.h"
#include "core/services/auth/google_auth_exceptions.h"
#include "core/services/auth/windows_google_auth.h"
#include "core/services/preferences_service.h"
#include "core/utils/service_registry.h"
#include "core/utils/windows_diagnostics.h"

namespace tavrin {
namespace {

QString describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const UserException& e) {
    // The backend's own texts may repeat what the user typed, such as the address.
    return e.typeName();
  } catch (const std::exception& e) {
    return typeNameOf(e) + QStringLiteral(": ") + QString::fromUtf8(e.what());
  } catch (...) {
    return typeNameOf(error);
  }
}

// The HTTP status of a refusal, when the failure is one.
std::optional<int> refusalStatus(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const RequestError& e) {
    const auto status = e.statusCode();
    if (status == 401 || status == 403) return status;
  } catch (...) {
  }
  return std::nullopt;
}

// The desktop OAuth client from the environment file loaded at start-up; a missing key reads as
// empty text, which the browser flow reports.
std::pair<QString, QString> googleClientConfiguration() {
  auto& registry = ServiceRegistry::instance();
  if (!registry.isRegistered<EnvironmentFile>()) {
    throw EnvFileError(QStringLiteral("The environment file has not been loaded"));
  }
  const auto environment = registry.get<EnvironmentFile>();
  return {environment->value(QStringLiteral("GOOGLE_WINDOWS_CLIENT_ID")),
          environment->value(QStringLiteral("GOOGLE_WINDOWS_CLIENT_SECRET"))};
}

// Removes everything a sign-out leaves in the secure store, then the mark that said it was
// unfinished. With `mark`, the mark is written to disk first, so that a removal that fails, or
// never finishes because the process ends, is retried at the next start instead of restoring the
// session. Holds no reference to the service: it may finish after the service has gone.
QCoro::Task<void> removeStoredSession(std::shared_ptr<SessionStorage> storage,
                                      std::shared_ptr<PreferencesService> preferences, bool mark) {
  if (preferences && mark) {
    QCoro::Task<void> marking = preferences->setSignOutPending(true);
    co_await marking;
  }
  QCoro::Task<void> clearing = storage->clearSession();
  co_await clearing;
  if (!preferences) co_return;
  // The cached user carries the e-mail address.
  QCoro::Task<void> removingUser = preferences->removeUserNow();
  co_await removingUser;
  QCoro::Task<void> unmarking = preferences->setSignOutPending(false);
  co_await unmarking;
}

}  // namespace

AuthService::AuthService(std::shared_ptr<AnalyticsService> analytics,
                         std::shared_ptr<HttpClient> client,
                         std::shared_ptr<SessionStorage> storage, Clock& clock,
                         std::shared_ptr<PreferencesService> preferences)
    : _analytics(std::move(analytics)),
      _api(std::move(client)),
      _storage(storage ? std::move(storage)
                       : std::make_shared<SessionStorage>(std::make_shared<SecureStorage>())),
      _clock(clock),
      _preferences(std::move(preferences)) {}

QCoro::Task<void> AuthService::init() {
  if (_preferences && _preferences->isSignOutPending()) {
    // The last sign-out could not remove the stored session: whatever is still there must not
    // sign the user back in, whether or not the store lets the removal finish now.
    _session.reset();
    const auto storage = _storage;
    const auto preferences = _preferences;
    QCoro::Task<void> removing = _queueStorage(
        [storage, preferences] { return removeStoredSession(storage, preferences, false); });
    try {
      co_await removing;
      WindowsDiagnostics::write(QStringLiteral("Earlier sign-out finished"));
    } catch (...) {
      WindowsDiagnostics::write(QStringLiteral("Stored session could not be removed: ") +
                                typeNameOf(std::current_exception()));
    }
    WindowsDiagnostics::write(QStringLiteral("Session restored: false"));
    co_return;
  }
  // A secure store that cannot be reached (no keyring, a locked one) means no session can be
  // restored: the user starts signed out instead of the application failing to start.
  QCoro::Task<std::optional<SessionModel>> reading = _storage->readSession();
  try {
    _session = co_await reading;
  } catch (const std::exception& e) {
    WindowsDiagnostics::write(QStringLiteral("Stored session could not be read: ") + typeNameOf(e));
    _session.reset();
  }
  WindowsDiagnostics::write(QStringLiteral("Session restored: ") +
                            (_session ? QStringLiteral("true") : QStringLiteral("false")));
}

QCoro::Task<void> AuthService::loginWithEmail(QString email) {
  try {
    QCoro::Task<void> call = _api.emailLogin(email);
    co_await call;
  } catch (...) {
    log(QStringLiteral("Failed to login with email, error: ") + describe(std::current_exception()));
    throw;
  }
}

QCoro::Task<std::optional<UserModel>> AuthService::verifyCode(QString code, QString device,
                                                              QString email) {
  try {
    QCoro::Task<AuthResponseModel> call = _api.emailVerifyCode(code, device, email);
    AuthResponseModel answer = co_await call;
    QCoro::Task<void> storing = _setSession(std::move(answer.session));
    co_await storing;
    co_return std::optional<UserModel>(std::move(answer.userDto));
  } catch (...) {
    log(QStringLiteral("Failed to verify code, error: ") + describe(std::current_exception()));
    throw;
  }
}

QCoro::Task<std::optional<UserModel>> AuthService::googleLogin() {
  try {
    QCoro::Task<std::optional<UserModel>> flow = _googleLoginWithWindowsOAuth();
    co_return co_await flow;
  } catch (...) {
    log(QStringLiteral("Failed to sign in with Google, error: ") +
        describe(std::current_exception()));
    throw;
  }
}

QCoro::Task<std::optional<UserModel>> AuthService::_googleLoginWithWindowsOAuth() {
  try {
    const auto [clientId, clientSecret] = googleClientConfiguration();
    const std::unique_ptr<WindowsGoogleAuth> google =
        _windowsGoogleAuthFactory ? _windowsGoogleAuthFactory(clientId, clientSecret)
                                  : std::make_unique<WindowsGoogleAuth>(
                                        clientId, clientSecret, std::make_shared<HttpClient>());
    // Cleared on every way out, before the flow it points at goes.
    struct Attempt {
      WindowsGoogleAuth*& current;
      WindowsGoogleAuth* mine;
      ~Attempt() {
        if (current == mine) current = nullptr;
      }
    } attempt{_googleAttempt, google.get()};
    _googleAttempt = google.get();
    QCoro::Task<QString> authenticating = google->authenticate();
    const QString idToken = co_await authenticating;
    log(QStringLiteral("Google Windows OAuth completed; authenticating with backend."));
    QCoro::Task<AuthResponseModel> call = _api.googleLogin(idToken);
    AuthResponseModel answer = co_await call;
    // Given up while the backend answered: the user no longer waits for this session.
    if (google->isCanceled()) co_return std::nullopt;
    QCoro::Task<void> storing = _setSession(std::move(answer.session));
    co_await storing;
    co_return std::optional<UserModel>(std::move(answer.userDto));
  } catch (const GoogleAuthCanceledException&) {
    // The user declined: not a failure, and nothing to log.
  } catch (...) {
    log(QStringLiteral("Failed to sign in with Google on Windows, error: ") +
        describe(std::current_exception()));
    throw;
  }
  co_return std::nullopt;
}

void AuthService::cancelGoogleLogin() {
  if (_googleAttempt) _googleAttempt->cancel();
}

QCoro::Task<void> AuthService::_setSession(SessionModel session, bool isRefresh) {
  if (!isRefresh) ++_sessionGeneration;
  _session = session;
  const auto storage = _storage;
  // Named, not temporary: GCC 12 mishandles temporaries that live across a co_await.
  QCoro::Task<void> saving =
      _queueStorage([storage, session] { return storage->saveSession(session); });
  co_await saving;
  // The new session has replaced whatever an unfinished sign-out left behind.
  if (_preferences && _preferences->isSignOutPending()) {
    QCoro::Task<void> unmarking = _preferences->setSignOutPending(false);
    co_await unmarking;
  }
  _notifyAuthStateChange();
}

QCoro::Task<void> AuthService::logout() {
  ++_sessionGeneration;
  _session.reset();
  // Listeners take the user off the screen and the tunnel down now: a keyring that is locked,
  // absent or slow to answer must not keep anyone signed in.
  _notifyAuthStateChange();
  const auto storage = _storage;
  const auto preferences = _preferences;
  QCoro::Task<void> clearing = _queueStorage(
      [storage, preferences] { return removeStoredSession(storage, preferences, true); });
  try {
    co_await clearing;
  } catch (...) {
    // Reported here once; the caller's sign-out has happened all the same.
    WindowsDiagnostics::write(QStringLiteral("Stored session could not be removed: ") +
                              typeNameOf(std::current_exception()));
  }
}

QCoro::Task<void> AuthService::refreshSession(std::optional<QString> rejectedAccessToken) {
  if (!_session) co_return;
  if (!_refreshInFlight.isRunning()) {
    if (rejectedAccessToken && *rejectedAccessToken != _session->accessToken) {
      // Somebody has already replaced the token that was rejected.
      co_return;
    }
    if (!_session->isRefreshTokenValid(_clock)) {
      WindowsDiagnostics::write(QStringLiteral("Session cleared: refresh token expired"));
      QCoro::Task<void> signingOut = logout();
      co_await signingOut;
      co_return;
    }
    if (!rejectedAccessToken && !_session->needsRefresh(_clock)) co_return;
    WindowsDiagnostics::write(QStringLiteral("Session refresh started"));
  }
  // Joins the refresh in flight, or starts this one; the work is ignored when one is running.
  const SessionModel current = *_session;
  QCoro::Task<void> refresh =
      _refreshInFlight.run([this, current] { return _refreshSession(current); });
  co_await refresh;
}

QCoro::Task<void> AuthService::_refreshSession(SessionModel session) {
  std::exception_ptr failure;
  try {
    QCoro::Task<SessionModel> call = _api.refreshToken(session.refreshToken);
    SessionModel fresh = co_await call;
    if (_session != session) {
      // A sign-in or logout happened meanwhile: this answer belongs to a session that is gone.
      co_return;
    }
    QCoro::Task<void> storing = _setSession(std::move(fresh), /*isRefresh=*/true);
    co_await storing;
    WindowsDiagnostics::write(QStringLiteral("Session refresh succeeded"));
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }

  if (const auto status = refusalStatus(failure)) {
    WindowsDiagnostics::write(QStringLiteral("Session refresh rejected: HTTP %1").arg(*status));
    log(QStringLiteral("Refresh token rejected or expired"));
    // A refusal that arrives after a newer sign-in must not sign that session out.
    if (_session == session) {
      QCoro::Task<void> signingOut = logout();
      co_await signingOut;
    }
    co_return;
  }
  log(QStringLiteral("Failed to refresh session: ") + describe(failure));
  WindowsDiagnostics::write(QStringLiteral("Session refresh failed: ") + typeNameOf(failure));
  throw FailedToRefreshTokenException(QStringLiteral("Failed to refresh token"));
}

void AuthService::_notifyAuthStateChange() {
  if (_authStateChangesClosed) return;
  _authStateChanges.send(AuthStateChange{});
}

}  // namespace tavrin
