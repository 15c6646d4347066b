#include "core/utils/di.h"

#include "core/platform/preferences_store.h"
#include "core/platform/scaffold_messenger_key.h"
#include "core/services/push_notifications_service.h"
#include "core/services/snack_bar_service.h"
#include "core/utils/service_registry.h"
#include "router/app_router.h"

namespace tavrin {

QCoro::Task<void> setUpDI(ScaffoldMessengerKey* scaffoldMessengerKey,
                          std::shared_ptr<PreferencesStore> preferencesStore) {
  auto& registry = ServiceRegistry::instance();
  registry.registerSingleton<AppRouter>(std::make_shared<AppRouter>(nullptr));
  // The platform store the preferences and translations services share.
  registry.registerSingleton<PreferencesStore>(std::move(preferencesStore));
  // Services join here in start-up order as they are built: router, HTTP client factory, the
  // three stores initialised together, forced-update gate, authentication, review storage, VPN
  // service, notice service, network service factory, notifications.
  registry.registerLazySingleton<SnackBarService>(
      [scaffoldMessengerKey] { return std::make_shared<SnackBarService>(scaffoldMessengerKey); });
  auto pushNotifications = std::make_shared<MacOSPushNotificationsService>();
  co_await pushNotifications->init();
  registry.registerSingleton<PushNotificationsService>(std::move(pushNotifications));
}

}  // namespace tavrin
