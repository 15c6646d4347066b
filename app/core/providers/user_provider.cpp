/*
 * Mirrors the session held by the auth service as state for QML, and runs the account and sign-in
 * operations that change it. A session change arrives in _onAuthChanged, which either clears the
 * record, its cached copy and the timer, or restarts the timer and forces a fetch; fetched records
 * pass through _setUser into memory and the cache. The operations are coroutines that can outlast
 * the holder, so they work on their own copies of service pointers and use a weak pointer to
 * _alive to learn whether it still exists. dispose() ends the subscription and the timer.
 */
#include "core/providers/user_provider.h"

#include <QPointer>
#include <QQmlEngine>
#include <QUrl>

#include "core/async/spawn.h"
#include "core/models/user_exception.h"
#include "core/platform/share_platform.h"
#include "core/services/analytics/analytics_service.h"
#include "core/services/auth/auth_service.h"
#include "core/services/auth/google_auth_exceptions.h"
#include "core/services/network/network_service.h"
#include "core/services/preferences_service.h"
#include "core/services/referral_service.h"
#include "core/services/validator_service.h"
#include "core/utils/errors.h"
#include "core/utils/windows_diagnostics.h"

namespace tavrin {
namespace {

// Empty until setLookup() fills it; create() needs it filled before QML first asks for the
// singleton.
std::function<UserProvider*()> g_lookup;

// Thrown and caught inside shareInviteLink(), so callers see only the notice and the log line.
TAVRIN_ERROR(UserNotFoundError, AppError)

}  // namespace

UserProvider::UserProvider(std::shared_ptr<AuthService> auth,
                           std::shared_ptr<NetworkService> network,
                           std::shared_ptr<PreferencesService> preferences,
                           RefreshRouter refreshRouter, ShowNotice showNotice,
                           std::shared_ptr<AnalyticsService> analytics,
                           std::shared_ptr<ReferralService> referral,
                           std::shared_ptr<SharePlatform> share, Clock& clock,
                           UserProviderTimings timings)
    : _authService(std::move(auth)),
      _networkService(std::move(network)),
      _preferencesService(std::move(preferences)),
      _refreshRouter(std::move(refreshRouter)),
      _showNotice(std::move(showNotice)),
      _analyticsService(std::move(analytics)),
      _referralService(std::move(referral)),
      _sharePlatform(share ? std::move(share) : SharePlatform::platform()),
      _clock(clock),
      _timings(timings) {
  // The listener holds a bare `this`, which is why dispose() has to cancel the subscription before
  // the members go.
  _authSubscription =
      _authService->authStateChanges().listen([this](const AuthStateChange&) { _onAuthChanged(); });
}

// _alive is the last member and so the first destroyed after this body, which expires the weak
// pointers held by suspended operations.
UserProvider::~UserProvider() { dispose(); }

// Asked of the auth service each time, not kept here, so it can be true while _user is still
// empty, as between a sign-in and the first fetched record.
bool UserProvider::isAuthorized() const { return _authService->session().has_value(); }

QVariant UserProvider::userData() const {
  if (!_user) return {};
  // A field the record lacks becomes an invalid QVariant, which keeps "not given" apart from an
  // empty string.
  const auto optional = [](const std::optional<QString>& text) {
    return text ? QVariant(*text) : QVariant();
  };
  return QVariantMap{
      {QStringLiteral("id"), QVariant::fromValue<qint64>(_user->id)},
      {QStringLiteral("email"), _user->email},
      {QStringLiteral("firstName"), optional(_user->firstName)},
      {QStringLiteral("lastName"), optional(_user->lastName)},
      {QStringLiteral("photo"), optional(_user->photo)},
      {QStringLiteral("registeredBy"),
       _user->registeredBy ? QVariant(registration_source::wireText(*_user->registeredBy))
                           : QVariant()},
      {QStringLiteral("displayName"), _user->displayName()},
  };
}

QCoro::Task<void> UserProvider::init() {
  const std::optional<SessionModel>& session = _authService->session();
  if (!session) co_return;
  if (session->isFullyExpired(_clock)) {
    WindowsDiagnostics::write(QStringLiteral("Session cleared at startup: refresh token expired"));
    const auto auth = _authService;
    QCoro::Task<void> signingOut = auth->logout();
    co_await signingOut;
    co_return;
  }
  // Taken before the first suspension: the holder may be destroyed while the store is being read,
  // and the local pointer keeps the preferences service alive until then.
  const std::weak_ptr<bool> alive = _alive;
  const auto preferences = _preferencesService;
  // Remembered to tell this session from a later one. Checking only that a session exists would
  // miss a sign-out followed by another sign-in during the read.
  const qint64 generation = _authService->sessionGeneration();
  std::optional<UserModel> cached;
  try {
    QCoro::Task<std::optional<UserModel>> reading = preferences->getUser();
    cached = co_await reading;
  } catch (...) {
    // Without the cached record the screens wait for the fetch below.
    log(QStringLiteral("Cached user unreadable: ") + describeError(std::current_exception()));
  }
  // The order matters: _disposed is a member and may be read only once _alive is known to exist.
  if (alive.expired() || _disposed) co_return;
  // A sign-out or another sign-in while the secure store answered: that session's record is gone.
  if (!_authService->session() || _authService->sessionGeneration() != generation) co_return;
  _user = cached;
  _notify();
  _startUserRefreshTimer();
  // Forced, so the throttle cannot hold it back; the cached record is already on show while the
  // answer is awaited.
  spawn(fetchUser(true));
}

QCoro::Task<void> UserProvider::fetchUser(bool force) {
  if (!_authService->session()) co_return;
  if (!force && !_shouldFetchUserNow()) co_return;

  const std::weak_ptr<bool> alive = _alive;
  const auto network = _networkService;
  const qint64 generation = _authService->sessionGeneration();
  std::optional<UserModel> fetched;
  // Kept instead of handled in the catch block, because logging uses the holder and must wait for
  // the check that it still exists.
  std::exception_ptr failure;
  try {
    QCoro::Task<UserModel> call = network->fetchCurrentUser();
    fetched = co_await call;
  } catch (...) {
    failure = std::current_exception();
  }
  if (alive.expired() || _disposed) co_return;
  // A failure leaves both _user and _lastFetchedAt as they were: the screens keep the old record,
  // and the failed try does not start a new throttle window.
  if (failure) {
    log(QStringLiteral("Failed to fetch current user: ") + errorTypeAndCode(failure));
    co_return;
  }
  // An answer that arrives after a sign-out or another sign-in describes a session that is gone.
  if (!_authService->session() || _authService->sessionGeneration() != generation) {
    log(QStringLiteral("Dropped a user record of an ended session"));
    co_return;
  }
  // Stamped when the answer is accepted, not when the request was sent, so the throttle window
  // runs from here.
  _lastFetchedAt = _clock.now();
  _setUser(*fetched);
}

QCoro::Task<void> UserProvider::logout() {
  // No suspension lies between this check and raising the flag, so two presses cannot both pass.
  // The flag is shared with deleteAccount(), so the two actions exclude each other as well.
  if (_accountActionRunning) co_return;
  _setAccountActionRunning(true);
  WindowsDiagnostics::write(QStringLiteral("User requested logout"));
  const auto network = _networkService;
  const auto auth = _authService;
  const std::weak_ptr<bool> alive = _alive;
  std::exception_ptr failure;
  try {
    QCoro::Task<void> call = network->logout();
    co_await call;
  } catch (...) {
    failure = std::current_exception();
  }
  // A holder that is gone only loses the log line. The method does not return here, because the
  // sign-out below needs just the local `auth` copy.
  if (failure && !alive.expired()) {
    log(QStringLiteral("Failed to call logout API: ") + errorTypeAndCode(failure));
  }
  // Signed out locally whatever the backend said; _onAuthChanged clears the state.
  QCoro::Task<void> signingOut = auth->logout();
  co_await signingOut;
  if (!alive.expired()) _setAccountActionRunning(false);
}

QCoro::Task<void> UserProvider::deleteAccount() {
  if (_accountActionRunning) co_return;
  _setAccountActionRunning(true);
  const auto network = _networkService;
  const auto auth = _authService;
  const std::weak_ptr<bool> alive = _alive;
  std::exception_ptr failure;
  try {
    QCoro::Task<void> call = network->deleteAccount();
    co_await call;
  } catch (...) {
    failure = std::current_exception();
  }
  if (alive.expired()) co_return;
  // The local sign-out comes only after the backend has confirmed the deletion; the other order
  // would drop the session that a failed deletion must keep.
  if (failure) {
    log(QStringLiteral("Failed to delete account: ") + errorTypeAndCode(failure));
    _showError(QStringLiteral("failed_to_delete_account"));
    _setAccountActionRunning(false);
    co_return;
  }
  WindowsDiagnostics::write(QStringLiteral("Session cleared: account deleted"));
  QCoro::Task<void> signingOut = auth->logout();
  co_await signingOut;
  if (alive.expired()) co_return;
  log(QStringLiteral("Account deleted successfully"));
  _setAccountActionRunning(false);
}

QCoro::Task<void> UserProvider::shareInviteLink() {
  const auto analytics = _analyticsService;
  const auto share = _sharePlatform;
  const std::weak_ptr<bool> alive = _alive;
  std::exception_ptr failure;
  try {
    if (analytics) {
      QCoro::Task<void> recording =
          analytics->logEvent(std::make_shared<ShareInviteLinkPressedEvent>());
      co_await recording;
    }
    // Recording the event may have suspended, so the holder is checked again before _user and
    // _referralService are read.
    if (alive.expired()) co_return;
    if (!_user) throw UserNotFoundError(QStringLiteral("User not found"));
    // StrictMode makes a malformed link invalid instead of letting QUrl repair it, so the check
    // below can refuse it.
    const QUrl uri(_referralService->generateInviteLink(_user->id), QUrl::StrictMode);
    if (!uri.isValid()) throw FormatError(QStringLiteral("The invite link is not a valid URI"));
    QCoro::Task<void> sharing = share->shareUri(uri);
    co_await sharing;
    // Only a host that shares by copying needs this notice.
    if (!alive.expired() && share->copiesToClipboard()) {
      _showTranslated(QStringLiteral("link_copied"), SnackBarType::success);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure || alive.expired()) co_return;
  log(QStringLiteral("Failed to share invite link: ") + errorTypeAndCode(failure));
  _showError(QStringLiteral("failed_to_generate_invite_link"));
}

QCoro::Task<bool> UserProvider::loginWithEmail(QString email) {
  // Checked before isLoading is raised, so a rejected address never makes the screen flash its
  // progress state.
  if (!ValidatorService::isValidEmail(email)) {
    _showError(QStringLiteral("incorrect_email"));
    co_return false;
  }
  _setLoading(true);
  const std::weak_ptr<bool> alive = _alive;
  // _sendCode() logs and shows its own failures; only the loading flag and the result are left to
  // handle here.
  QCoro::Task<bool> sending = _sendCode(email);
  const bool sent = co_await sending;
  if (!alive.expired()) _setLoading(false);
  co_return sent;
}

QCoro::Task<bool> UserProvider::verifyCode(QString code, QString device, QString email) {
  _setLoading(true);
  const auto auth = _authService;
  const std::weak_ptr<bool> alive = _alive;
  std::exception_ptr failure;
  try {
    QCoro::Task<std::optional<UserModel>> verifying = auth->verifyCode(code, device, email);
    // Success means that no exception came; the returned record is not stored. It arrives by way
    // of _onAuthChanged and its forced fetch.
    co_await verifying;
  } catch (...) {
    failure = std::current_exception();
  }
  if (alive.expired()) co_return !failure;
  if (failure) {
    log(QStringLiteral("Failed to verify code: ") + errorTypeAndCode(failure));
    _showSignInError(failure);
  }
  _setLoading(false);
  co_return !failure;
}

QCoro::Task<void> UserProvider::resendVerificationCode(QString email) {
  QCoro::Task<bool> sending = _sendCode(email);
  // The result can be dropped because _sendCode() has already shown a notice for a failure.
  co_await sending;
}

QCoro::Task<bool> UserProvider::_sendCode(QString email) {
  const auto auth = _authService;
  const std::weak_ptr<bool> alive = _alive;
  std::exception_ptr failure;
  try {
    QCoro::Task<void> sending = auth->loginWithEmail(email);
    co_await sending;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && !alive.expired()) {
    log(QStringLiteral("Failed to send code: ") + errorTypeAndCode(failure));
    _showSignInError(failure);
  }
  co_return !failure;
}

QCoro::Task<bool> UserProvider::_loginWithSocialGoogle() {
  // loginWithEmail() and verifyCode() raise the same flag, so this also refuses to start while one
  // of them runs. Started from QML, the refusal still arrives as googleSignInFinished(false).
  if (_isLoading) co_return false;
  _setLoading(true);
  const auto auth = _authService;
  const std::weak_ptr<bool> alive = _alive;
  std::optional<UserModel> user;
  std::exception_ptr failure;
  try {
    QCoro::Task<std::optional<UserModel>> signingIn = auth->googleLogin();
    // When the user declines, both `user` and `failure` stay empty, so the code below shows
    // nothing, lowers the flag and returns false.
    user = co_await signingIn;
  } catch (const GoogleAuthCanceledException&) {
    // Declining is the user's choice, not a failure to report.
  } catch (...) {
    failure = std::current_exception();
  }
  if (alive.expired()) co_return user.has_value();
  if (failure) {
    log(QStringLiteral("Failed to login with social: ") + errorTypeAndCode(failure));
    _showError(QStringLiteral("authorization_failed"));
  } else if (user) {
    _setUser(*user);
  }
  _setLoading(false);
  co_return user.has_value();
}

// May be called early and again by the destructor; the second call does nothing. A disposed holder
// still exists, so operations test _disposed besides _alive.
void UserProvider::dispose() {
  if (_disposed) return;
  _disposed = true;
  _authSubscription.cancel();
  _stopUserRefreshTimer();
}

void UserProvider::_onAuthChanged() {
  if (_disposed) return;
  if (!_authService->session()) {
    _logout();
    return;
  }
  _startUserRefreshTimer();
  // isAuthorized may have changed; the record follows when the fetch answers.
  _notify();
  // Forced because _lastFetchedAt may stem from a session that was replaced without a sign-out in
  // between.
  spawn(fetchUser(true));
}

// Clears local state only, after the session has ended; the public logout() is what ends it. The
// router is asked last, so its redirect rule already sees the signed-out state.
void UserProvider::_logout() {
  _stopUserRefreshTimer();
  // Otherwise the next user's first unforced fetch could fall into this user's throttle window.
  _lastFetchedAt.reset();
  _user.reset();
  // Whoever signs in next must not see this user's record, nor find their address stored.
  _preferencesService->removeUser();
  _notify();
  if (_refreshRouter) _refreshRouter();
}

void UserProvider::_setUser(const UserModel& user) {
  // The preferences store writes in the background.
  _preferencesService->setUser(user);
  _user = user;
  _notify();
}

bool UserProvider::_shouldFetchUserNow() const {
  if (!_lastFetchedAt) return true;
  // With the default window of 60,000 ms, a record accepted at 0 s blocks an unforced call at
  // 59.999 s and lets one through at 60 s.
  return _lastFetchedAt->msecsTo(_clock.now()) >= _timings.fetchThrottle.count();
}

void UserProvider::_startUserRefreshTimer() {
  // Dropping the old timer first keeps a single one running and starts a full period from now.
  _stopUserRefreshTimer();
  _refreshTimer = _clock.every(_timings.refreshPeriod, [this] {
    // Unforced, so a tick soon after another successful fetch sends no request.
    if (_authService->session()) spawn(fetchUser());
  });
}

void UserProvider::_stopUserRefreshTimer() { _refreshTimer.reset(); }

// The QML properties share this one signal, so a change to one makes bindings on the others read
// again too.
void UserProvider::_notify() {
  if (!_disposed) emit changed();
}

void UserProvider::_showError(const QString& translationKey) {
  _showTranslated(translationKey, SnackBarType::error);
}

void UserProvider::_showTranslated(const QString& translationKey, SnackBarType type) {
  if (!_showNotice) return;
  // The localization facility answers Qt's lookups; without it the key itself is shown.
  const QByteArray key = translationKey.toUtf8();
  _showNotice(QCoreApplication::translate("UserProvider", key.constData()), type);
}

void UserProvider::_showSignInError(const std::exception_ptr& error) {
  try {
    // Rethrowing is how the type behind an exception_ptr is recovered. Other types, and a
    // UserException without texts, fall through to the generic notice.
    std::rethrow_exception(error);
  } catch (const UserException& e) {
    // An envelope without texts says nothing the user can act on.
    if (!e.errors().isEmpty() && _showNotice) {
      _showNotice(e.errors().first(), SnackBarType::error);
      return;
    }
  } catch (...) {
  }
  _showError(QStringLiteral("authorization_failed"));
}

void UserProvider::_setLoading(bool loading) {
  _isLoading = loading;
  _notify();
}

void UserProvider::_setAccountActionRunning(bool running) {
  _accountActionRunning = running;
  _notify();
}

void UserProvider::startFetchUser(bool force) { spawn(fetchUser(force)); }
void UserProvider::startLogout() { spawn(logout()); }
void UserProvider::startDeleteAccount() { spawn(deleteAccount()); }
void UserProvider::startShareInviteLink() { spawn(shareInviteLink()); }

namespace {

// Runs a sign-in step and hands its outcome to `finished` unless the holder has gone meanwhile.
QCoro::Task<void> reportOutcome(QPointer<UserProvider> provider, QCoro::Task<bool> step,
                                void (UserProvider::*finished)(bool)) {
  const bool outcome = co_await step;
  // The QPointer turns null when the provider is destroyed. Early refusals are reported as well:
  // an invalid address makes loginWithEmail() return false, and loginWithEmailFinished(false)
  // follows.
  if (UserProvider* holder = provider.data()) emit(holder->*finished)(outcome);
}

}  // namespace

void UserProvider::startLoginWithEmail(const QString& email) {
  // loginWithEmail() takes its text by value, so the coroutine owns a copy after QML's reference
  // has ended.
  spawn(reportOutcome(this, loginWithEmail(email), &UserProvider::loginWithEmailFinished));
}

void UserProvider::startVerifyCode(const QString& code, const QString& device,
                                   const QString& email) {
  spawn(reportOutcome(this, verifyCode(code, device, email), &UserProvider::verifyCodeFinished));
}

void UserProvider::startResendVerificationCode(const QString& email) {
  spawn(resendVerificationCode(email));
}

void UserProvider::startGoogleSignIn() {
  spawn(reportOutcome(this, _loginWithSocialGoogle(), &UserProvider::googleSignInFinished));
}

void UserProvider::cancelGoogleSignIn() {
  // Held here: the attempt may finish, and release what it used, before this returns.
  const auto auth = _authService;
  // The attempt itself is still awaited in _loginWithSocialGoogle(), which lowers isLoading and
  // returns the false that googleSignInFinished carries.
  auth->cancelGoogleLogin();
}

void UserProvider::setLookup(std::function<UserProvider*()> lookup) {
  g_lookup = std::move(lookup);
}

UserProvider* UserProvider::create(QQmlEngine*, QJSEngine*) {
  Q_ASSERT_X(g_lookup, "UserProvider", "no state tree to look the holder up in");
  UserProvider* provider = g_lookup();
  // The QML engine would otherwise take ownership of the singleton and delete an object that
  // belongs to the state tree.
  QQmlEngine::setObjectOwnership(provider, QQmlEngine::CppOwnership);
  return provider;
}

}  // namespace tavrin
