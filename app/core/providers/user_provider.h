// The account state the screens read: whether a session exists, the signed-in user's record (kept
// fresh from the backend and cached across restarts) and whether a sign-in step is running; plus
// the account actions: sign out, delete the account, share an invite link.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/broadcast.h"
#include "core/models/user_model.h"
#include "core/services/snack_bar_service.h"
#include "core/utils/clock.h"
#include "core/utils/logger.h"

class QQmlEngine;
class QJSEngine;

namespace tavrin {

class AnalyticsService;
class AuthService;
class NetworkService;
class PreferencesService;
class ReferralService;
class SharePlatform;

// The user refresh period and the window in which an unforced fetch is skipped.
struct UserProviderTimings {
  std::chrono::milliseconds refreshPeriod{60'000};
  std::chrono::milliseconds fetchThrottle{60'000};
};

class UserProvider : public QObject, public Logger {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool isAuthorized READ isAuthorized NOTIFY changed)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
  // True while a sign-out or an account deletion runs; the account view shows its progress.
  Q_PROPERTY(bool isAccountActionRunning READ isAccountActionRunning NOTIFY changed)
  // {id, email, firstName, lastName, photo, registeredBy, displayName}, or null when signed out.
  Q_PROPERTY(QVariant user READ userData NOTIFY changed)

 public:
  // Shows an already translated text as a transient notice.
  using ShowNotice = std::function<void(const QString& message, SnackBarType type)>;
  // Asks the router to run its redirect rule again.
  using RefreshRouter = std::function<void()>;

  // Listens to `auth`'s session changes from construction on; call init() next. Without `share`
  // the running host's share facility is used.
  UserProvider(std::shared_ptr<AuthService> auth, std::shared_ptr<NetworkService> network,
               std::shared_ptr<PreferencesService> preferences, RefreshRouter refreshRouter,
               ShowNotice showNotice, std::shared_ptr<AnalyticsService> analytics,
               std::shared_ptr<ReferralService> referral,
               std::shared_ptr<SharePlatform> share = nullptr, Clock& clock = Clock::system(),
               UserProviderTimings timings = {});
  ~UserProvider() override;

  bool isAuthorized() const;
  bool isLoading() const { return _isLoading; }
  bool isAccountActionRunning() const { return _accountActionRunning; }
  const std::optional<UserModel>& user() const { return _user; }
  QVariant userData() const;

  // With a live session: the cached user, the refresh timer and a forced fetch that is not
  // awaited. With a session whose refresh token has expired: signs out. Without one: nothing.
  QCoro::Task<void> init();
  // Unforced calls within the throttle window of the last successful fetch do nothing.
  QCoro::Task<void> fetchUser(bool force = false);
  // Signs out on the backend when it can, and locally in any case. Does nothing while another
  // account action runs.
  QCoro::Task<void> logout();
  // A failure keeps the session and tells the user. Does nothing while another account action
  // runs, so a second press never sends a second request.
  QCoro::Task<void> deleteAccount();
  QCoro::Task<void> shareInviteLink();
  // Stops listening to the session, stops the refresh timer; no notifications after this.
  void dispose();

  // Sign-in steps. Each shows its own notice on failure and never leaves isLoading true.
  // True when a code was sent; an address that fails the check sends nothing.
  QCoro::Task<bool> loginWithEmail(QString email);
  // True when the user is signed in; the session change then fetches the record.
  QCoro::Task<bool> verifyCode(QString code, QString device, QString email);
  // Sends another code without the address check and without touching isLoading.
  QCoro::Task<void> resendVerificationCode(QString email);
  // True when the user is signed in; false at once while another sign-in step runs, and false
  // without a notice when the user declines in the browser.
  QCoro::Task<bool> _loginWithSocialGoogle();

  // QML starts the operations and does not wait for them.
  Q_INVOKABLE void startFetchUser(bool force = false);
  Q_INVOKABLE void startLogout();
  Q_INVOKABLE void startDeleteAccount();
  Q_INVOKABLE void startShareInviteLink();
  // The sign-in steps report their outcome through the ...Finished signals.
  Q_INVOKABLE void startLoginWithEmail(const QString& email);
  Q_INVOKABLE void startVerifyCode(const QString& code, const QString& device,
                                   const QString& email);
  Q_INVOKABLE void startResendVerificationCode(const QString& email);
  Q_INVOKABLE void startGoogleSignIn();
  // Gives up the Google sign-in that is running: it ends as if the user had declined in the
  // browser, without a notice, and frees the screens.
  Q_INVOKABLE void cancelGoogleSignIn();

  // The QML singleton asks the state tree, which builds the holder at its first lookup.
  static void setLookup(std::function<UserProvider*()> lookup);
  static UserProvider* create(QQmlEngine*, QJSEngine*);

 signals:
  void changed();
  void loginWithEmailFinished(bool codeSent);
  void verifyCodeFinished(bool signedIn);
  void googleSignInFinished(bool signedIn);

 private:
  void _onAuthChanged();
  void _logout();
  void _setUser(const UserModel& user);
  bool _shouldFetchUserNow() const;
  void _startUserRefreshTimer();
  void _stopUserRefreshTimer();
  void _notify();
  void _showError(const QString& translationKey);
  void _showTranslated(const QString& translationKey, SnackBarType type);
  // The first text of a failure envelope, else the generic sign-in notice.
  void _showSignInError(const std::exception_ptr& error);
  void _setLoading(bool loading);
  void _setAccountActionRunning(bool running);
  // Asks the backend to e-mail a code; a failure is logged by its type and shown. True when sent.
  QCoro::Task<bool> _sendCode(QString email);

  std::shared_ptr<AuthService> _authService;
  std::shared_ptr<NetworkService> _networkService;
  std::shared_ptr<PreferencesService> _preferencesService;
  RefreshRouter _refreshRouter;
  ShowNotice _showNotice;
  std::shared_ptr<AnalyticsService> _analyticsService;
  std::shared_ptr<ReferralService> _referralService;
  std::shared_ptr<SharePlatform> _sharePlatform;
  Clock& _clock;
  UserProviderTimings _timings;

  std::optional<UserModel> _user;
  bool _isLoading = false;
  bool _accountActionRunning = false;
  std::optional<QDateTime> _lastFetchedAt;
  std::unique_ptr<ClockTimer> _refreshTimer;
  Subscription _authSubscription;
  bool _disposed = false;
  // Work still running when the holder goes checks this before touching it.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace tavrin
