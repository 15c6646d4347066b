/*
 * Decides which screen the onboarding shows next and records how far the user has come. The stored
 * flags drive the route from the splash, and the later steps set those flags as the user passes
 * them. The work is done in coroutines; the start functions spawn them for QML, which cannot
 * await. QML reaches the single holder through create(), so setLookup() has to run before the
 * first QML use.
 */
#include "core/providers/onboarding_provider.h"

#include <QQmlEngine>

#include "core/async/spawn.h"
#include "core/services/push_notifications_service.h"
#include "core/utils/errors.h"
#include "router/app_router.h"

namespace tavrin {
namespace {

// Shared by the whole process; setLookup() replaces it and create() calls it.
std::function<OnboardingProvider*()> g_lookup;

// An exception with an empty message is logged as "error", so the log line never ends in nothing.
QString describe(const std::exception& error) {
  const QString message = QString::fromUtf8(error.what());
  return message.isEmpty() ? QStringLiteral("error") : message;
}

}  // namespace

OnboardingProvider::OnboardingProvider(std::shared_ptr<OnboardingFlags> preferences,
                                       std::shared_ptr<PushNotificationsService> pushNotifications,
                                       PublicIpLookup getPublicIP, AppRouter* router,
                                       IsAuthorized isAuthorized,
                                       PermissionRequest requestPermissions)
    : _preferencesService(std::move(preferences)),
      _pushNotificationsService(std::move(pushNotifications)),
      _getPublicIP(std::move(getPublicIP)),
      _router(router),
      _isAuthorized(std::move(isAuthorized)),
      _requestPermissions(std::move(requestPermissions)) {}

// The first unmet step wins: with the privacy notice accepted but the warning not yet shown, the
// route is /security-warning. A signed-in user skips both, and the two flags are set so that a
// later sign-out leads to /login instead of back through the onboarding.
QCoro::Task<void> OnboardingProvider::navigateFromSplash() {
  if (_isAuthorized()) {
    co_await _setOnboardingCompleted();
    _router->go(QStringLiteral("/main"));
    co_return;
  }
  if (!_preferencesService->getIsPrivacyNoticeAccepted()) {
    _router->go(QStringLiteral("/privacy-notice"));
  } else if (!_preferencesService->getIsWarningShowed()) {
    _router->go(QStringLiteral("/security-warning"));
  } else {
    _router->go(QStringLiteral("/login"));
  }
}

QCoro::Task<void> OnboardingProvider::completePrivacyOnboarding() {
  if (_isProcessing) {
    log(QStringLiteral("Already processing, ignoring tap"));
    co_return;
  }
  log(QStringLiteral("Starting agreement process"));
  // Set before the first await, so a second tap during the permission request is turned away
  // above.
  _isProcessing = true;
  emit changed();
  try {
    log(QStringLiteral("Requesting permissions"));
    if (_requestPermissions) co_await _requestPermissions();
    // Reached only if the permission request did not throw. After a throw the acceptance stays
    // unwritten, yet the user still moves on to the warning below.
    co_await _preferencesService->setPrivacyNoticeAccepted();
    log(QStringLiteral("Permissions requested successfully"));
  } catch (const std::exception& error) {
    log(QStringLiteral("Error completing privacy onboarding: ") + describe(error));
  }
  _router->pushReplacement(QStringLiteral("/security-warning"));
  _isProcessing = false;
  emit changed();
}

void OnboardingProvider::skipSecurityWarning() {
  // The flag is written in the background; the store keeps it in memory at
  // once.
  spawn(_preferencesService->setWarningShowed());
  _router->go(QStringLiteral("/login"));
}

QCoro::Task<void> OnboardingProvider::onSecurityWarningScreenOpened() {
  try {
    QVariantMap info = co_await _getPublicIP();
    // Assigned only after a successful lookup: a failure keeps whatever was shown before, null at
    // first, and emits nothing.
    _ipInfo = info;
    emit changed();
  } catch (const std::exception& error) {
    log(QStringLiteral("Error loading security warning IP info: ") + describe(error));
  }
}

QCoro::Task<void> OnboardingProvider::requestMissingPermissionsOnMain() {
  try {
    if (_preferencesService->wasPushRequested()) co_return;
    co_await _pushNotificationsService->requestPermission();
    // Written after the request, so a request that throws leaves the flag unset and the next
    // opening of the main screen asks again.
    co_await _preferencesService->setPushRequested();
  } catch (const std::exception& error) {
    log(QStringLiteral("Error requesting missing permissions on main open: ") + describe(error));
  }
}

QCoro::Task<void> OnboardingProvider::_setOnboardingCompleted() {
  co_await _preferencesService->setPrivacyNoticeAccepted();
  co_await _preferencesService->setWarningShowed();
}

void OnboardingProvider::startNavigateFromSplash() { spawn(navigateFromSplash()); }
void OnboardingProvider::startCompletePrivacyOnboarding() { spawn(completePrivacyOnboarding()); }
void OnboardingProvider::startOnSecurityWarningScreenOpened() {
  spawn(onSecurityWarningScreenOpened());
}
void OnboardingProvider::startRequestMissingPermissionsOnMain() {
  spawn(requestMissingPermissionsOnMain());
}

void OnboardingProvider::setLookup(std::function<OnboardingProvider*()> lookup) {
  g_lookup = std::move(lookup);
}

OnboardingProvider* OnboardingProvider::create(QQmlEngine*, QJSEngine*) {
  // The assertion vanishes in release builds, where calling an empty lookup throws
  // std::bad_function_call.
  Q_ASSERT_X(g_lookup, "OnboardingProvider", "no state tree to look the holder up in");
  OnboardingProvider* provider = g_lookup();
  // Without this the QML engine would take ownership of the singleton and delete it, although it
  // belongs to the C++ side.
  QQmlEngine::setObjectOwnership(provider, QQmlEngine::CppOwnership);
  return provider;
}

}  // namespace tavrin
