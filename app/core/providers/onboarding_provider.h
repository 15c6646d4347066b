// The onboarding flow's state holder: where the splash leads, the
// privacy-notice agreement, the security warning's public IP information, and
// the one-time notification permission request.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QVariant>
#include <functional>
#include <memory>

#include "core/utils/logger.h"

class QQmlEngine;
class QJSEngine;

namespace tavrin {

class AppRouter;
class PushNotificationsService;

// The onboarding flags of the preferences store: each reads false when absent
// and is only ever set.
class OnboardingFlags {
 public:
  virtual ~OnboardingFlags() = default;
  virtual bool getIsPrivacyNoticeAccepted() const = 0;
  virtual bool getIsWarningShowed() const = 0;
  virtual bool wasPushRequested() const = 0;
  virtual QCoro::Task<void> setPrivacyNoticeAccepted() = 0;
  virtual QCoro::Task<void> setWarningShowed() = 0;
  virtual QCoro::Task<void> setPushRequested() = 0;
};

class OnboardingProvider : public QObject, public Logger {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY changed)
  // {location, ipAddress, isp}, or null until fetched.
  Q_PROPERTY(QVariant ipInfo READ ipInfo NOTIFY changed)

 public:
  // The public IP information as {location, ipAddress, isp}.
  using PublicIpLookup = std::function<QCoro::Task<QVariantMap>()>;
  // The signed-in test.
  using IsAuthorized = std::function<bool()>;
  // The platform permission request of the onboarding; nothing to ask on the
  // desktop.
  using PermissionRequest = std::function<QCoro::Task<void>()>;

  OnboardingProvider(std::shared_ptr<OnboardingFlags> preferences,
                     std::shared_ptr<PushNotificationsService> pushNotifications,
                     PublicIpLookup getPublicIP, AppRouter* router, IsAuthorized isAuthorized,
                     PermissionRequest requestPermissions = {});

  bool isProcessing() const { return _isProcessing; }
  QVariant ipInfo() const { return _ipInfo; }

  QCoro::Task<void> navigateFromSplash();
  QCoro::Task<void> completePrivacyOnboarding();
  void skipSecurityWarning();
  QCoro::Task<void> onSecurityWarningScreenOpened();
  QCoro::Task<void> requestMissingPermissionsOnMain();

  // QML starts the operations and does not wait for them.
  Q_INVOKABLE void startNavigateFromSplash();
  Q_INVOKABLE void startCompletePrivacyOnboarding();
  Q_INVOKABLE void startSkipSecurityWarning() { skipSecurityWarning(); }
  Q_INVOKABLE void startOnSecurityWarningScreenOpened();
  Q_INVOKABLE void startRequestMissingPermissionsOnMain();

  // The QML singleton asks the state tree, which builds the holder at its first
  // lookup.
  static void setLookup(std::function<OnboardingProvider*()> lookup);
  static OnboardingProvider* create(QQmlEngine*, QJSEngine*);

 signals:
  void changed();

 private:
  QCoro::Task<void> _setOnboardingCompleted();

  std::shared_ptr<OnboardingFlags> _preferencesService;
  std::shared_ptr<PushNotificationsService> _pushNotificationsService;
  PublicIpLookup _getPublicIP;
  AppRouter* _router;
  IsAuthorized _isAuthorized;
  PermissionRequest _requestPermissions;
  QVariant _ipInfo;
  bool _isProcessing = false;
};

}  // namespace tavrin
