/*
 * Attaches the platform plugins to one engine: for each plugin it asks the engine for the
 * registrar under that plugin's name constant and passes it straight to the plugin's register
 * function, keeping nothing itself, so the engine pointer must not be null.
 */
#include "plugin_registrant.h"

#include "tavrin/plugins/remote_config.h"
#include "tavrin/plugins/secure_storage.h"
#include "tavrin/plugins/share.h"
#include "tavrin/plugins/url_launcher.h"

namespace tavrin::host {

void RegisterPlatformPlugins(engine::Engine* engine) {
  plugins::RegisterRemoteConfigCorePlugin(
      engine->GetRegistrarForPlugin(plugins::kRemoteConfigCorePluginName));
  plugins::RegisterRemoteConfigPlugin(
      engine->GetRegistrarForPlugin(plugins::kRemoteConfigPluginName));
  SecureStoragePluginRegisterWithRegistrar(
      engine->GetRegistrarForPlugin(plugins::kSecureStoragePluginName));
  SharePluginRegisterWithRegistrar(engine->GetRegistrarForPlugin(plugins::kSharePluginName));
  UrlLauncherPluginRegisterWithRegistrar(
      engine->GetRegistrarForPlugin(plugins::kUrlLauncherPluginName));
}

}  // namespace tavrin::host
