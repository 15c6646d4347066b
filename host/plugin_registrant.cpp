#include "plugin_registrant.h"

#include "tavrin/plugins/remote_config.h"
#include "tavrin/plugins/secure_storage.h"

namespace tavrin::host {

void RegisterPlatformPlugins(engine::Engine* engine) {
  plugins::RegisterRemoteConfigCorePlugin(
      engine->GetRegistrarForPlugin(plugins::kRemoteConfigCorePluginName));
  plugins::RegisterRemoteConfigPlugin(
      engine->GetRegistrarForPlugin(plugins::kRemoteConfigPluginName));
  SecureStoragePluginRegisterWithRegistrar(
      engine->GetRegistrarForPlugin(plugins::kSecureStoragePluginName));
  // Next: the share and URL-launcher plugins, in that order.
}

}  // namespace tavrin::host
