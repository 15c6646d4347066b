#include "core/utils/di.h"

#include "core/platform/preferences_store.h"
#include "core/platform/scaffold_messenger_key.h"
#include "core/platform/secure_storage.h"
#include "core/services/analytics/windows_analytics_service.h"
#include "core/services/preferences_service.h"
#include "core/services/push_notifications_service.h"
#include "core/services/review_request_storage.h"
#include "core/services/snack_bar_service.h"
#include "core/services/vpn_service.h"
#include "core/utils/service_registry.h"
#include "router/app_router.h"

namespace tavrin {

QCoro::Task<void> setUpDI(ScaffoldMessengerKey* scaffoldMessengerKey,
                          std::shared_ptr<PreferencesStore> preferencesStore) {
  auto& registry = ServiceRegistry::instance();
  registry.registerSingleton<AppRouter>(std::make_shared<AppRouter>(nullptr));
  // The platform store the preferences and translations services share.
  registry.registerSingleton<PreferencesStore>(preferencesStore);
  // The secure store with its default options, shared by every service that keeps secrets.
  auto secureStorage = std::make_shared<SecureStorage>();
  registry.registerSingleton<SecureStorage>(secureStorage);

  // The HTTP client factory joins here.

  // The stores and analytics, initialised together.
  auto preferences = std::make_shared<PreferencesService>(preferencesStore, secureStorage);
  std::shared_ptr<AnalyticsService> analytics = std::make_shared<WindowsAnalyticsService>();
  QCoro::Task<void> preferencesReady = preferences->init();
  QCoro::Task<void> analyticsReady = analytics->init();
  co_await preferencesReady;
  co_await analyticsReady;

  // Forced-update gate and authentication join here.

  registry.registerSingleton<AnalyticsService>(analytics);
  registry.registerSingleton<PreferencesService>(preferences);

  registry.registerSingleton<ReviewRequestStorage>(
      std::make_shared<ReviewRequestStorage>(secureStorage));

  // Initialised later by the connection controller, which is its only user.
  registry.registerSingleton<VpnService>(std::make_shared<VpnService>(analytics, preferences));

  // Then: notice service, network service factory, notifications.
  registry.registerLazySingleton<SnackBarService>(
      [scaffoldMessengerKey] { return std::make_shared<SnackBarService>(scaffoldMessengerKey); });
  auto pushNotifications = std::make_shared<MacOSPushNotificationsService>();
  co_await pushNotifications->init();
  registry.registerSingleton<PushNotificationsService>(std::move(pushNotifications));
}

}  // namespace tavrin
