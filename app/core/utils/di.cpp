#include "core/utils/di.h"

#include "core/platform/preferences_store.h"
#include "core/platform/scaffold_messenger_key.h"
#include "core/utils/service_registry.h"

namespace tavrin {

QCoro::Task<void> setUpDI(ScaffoldMessengerKey* scaffoldMessengerKey,
                          std::shared_ptr<PreferencesStore> preferencesStore) {
  Q_UNUSED(scaffoldMessengerKey);
  auto& registry = ServiceRegistry::instance();
  // The platform store the preferences and translations services share.
  registry.registerSingleton<PreferencesStore>(std::move(preferencesStore));
  // Services join here in start-up order as they are built: router, HTTP client factory, the
  // three stores initialised together, forced-update gate, authentication, review storage, VPN
  // service, notice service, network service factory, notifications.
  co_return;
}

}  // namespace tavrin
