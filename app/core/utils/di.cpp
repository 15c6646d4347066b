#include "core/utils/di.h"

#include "core/platform/environment_file.h"
#include "core/platform/http_client.h"
#include "core/platform/preferences_store.h"
#include "core/platform/scaffold_messenger_key.h"
#include "core/platform/secure_storage.h"
#include "core/services/analytics/windows_analytics_service.h"
#include "core/services/auth/auth_service.h"
#include "core/services/auth/session_storage.h"
#include "core/services/force_update_service.h"
#include "core/services/network/network_service.h"
#include "core/services/preferences_service.h"
#include "core/services/push_notifications_service.h"
#include "core/services/referral_service.h"
#include "core/services/review_request_storage.h"
#include "core/services/snack_bar_service.h"
#include "core/services/translations_service.h"
#include "core/services/vpn_service.h"
#include "core/utils/service_registry.h"
#include "router/app_router.h"
#include "tavrin/build_config.h"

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

  // Every lookup builds a new backend client, for the backend the settings files name when they
  // name an acceptable one, else the build's.
  HttpClientOptions backend = HttpClientOptions::backend();
  if (registry.isRegistered<EnvironmentFile>()) {
    if (auto url = registry.get<EnvironmentFile>()->backendBaseUrl()) backend.baseUrl = *url;
  }
  registry.registerFactory<HttpClient>([backend] { return std::make_shared<HttpClient>(backend); });

  // The stores, the translations (over HTTP client no. 1) and analytics, initialised together.
  auto preferences = std::make_shared<PreferencesService>(preferencesStore, secureStorage);
  auto translations =
      std::make_shared<TranslationsService>(registry.get<HttpClient>(), preferencesStore);
  std::shared_ptr<AnalyticsService> analytics = std::make_shared<WindowsAnalyticsService>();
  QCoro::Task<void> preferencesReady = preferences->init();
  QCoro::Task<void> translationsReady = translations->init();
  QCoro::Task<void> analyticsReady = analytics->init();
  co_await preferencesReady;
  co_await translationsReady;
  co_await analyticsReady;

  auto forceUpdate =
      std::make_shared<ForceUpdateService>(QString::fromUtf8(build_config::kStoreListingBaseUrl),
                                           QString::fromUtf8(build_config::kStoreIdentifier));
  QCoro::Task<void> forceUpdateReady = forceUpdate->init();
  co_await forceUpdateReady;
  registry.registerSingleton<ForceUpdateService>(forceUpdate);

  // Authentication over HTTP client no. 2, with the stored session restored (or an unfinished
  // sign-out finished, which the preferences remember).
  auto auth = std::make_shared<AuthService>(analytics, registry.get<HttpClient>(),
                                            std::make_shared<SessionStorage>(secureStorage),
                                            Clock::system(), preferences);
  QCoro::Task<void> authReady = auth->init();
  co_await authReady;

  registry.registerSingleton<AnalyticsService>(analytics);
  registry.registerSingleton<ReferralService>(std::make_shared<ReferralService>());
  registry.registerSingleton<PreferencesService>(preferences);
  registry.registerSingleton<TranslationsService>(translations);
  registry.registerSingleton<AuthService>(auth);

  registry.registerSingleton<ReviewRequestStorage>(
      std::make_shared<ReviewRequestStorage>(secureStorage));

  // Initialised later by the connection controller, which is its only user.
  registry.registerSingleton<VpnService>(std::make_shared<VpnService>(analytics, preferences));

  // Then: notice service, network service factory, notifications.
  registry.registerLazySingleton<SnackBarService>(
      [scaffoldMessengerKey] { return std::make_shared<SnackBarService>(scaffoldMessengerKey); });
  // Each lookup gets its own NetworkService over its own backend client.
  registry.registerFactory<NetworkService>([] {
    auto& services = ServiceRegistry::instance();
    return std::make_shared<NetworkService>(services.get<AuthService>(),
                                            services.get<HttpClient>());
  });
  auto pushNotifications = std::make_shared<MacOSPushNotificationsService>();
  co_await pushNotifications->init();
  registry.registerSingleton<PushNotificationsService>(std::move(pushNotifications));
}

}  // namespace tavrin
