#include "plugin_registrant.h"

#include "tavrin/plugins/remote_config.h"

namespace tavrin::host {

void RegisterPlatformPlugins(engine::Engine* engine) {
  plugins::RegisterRemoteConfigCorePlugin(
      engine->GetRegistrarForPlugin(plugins::kRemoteConfigCorePluginName));
  plugins::RegisterRemoteConfigPlugin(
      engine->GetRegistrarForPlugin(plugins::kRemoteConfigPluginName));
  // Next: the secure store, share and URL-launcher plugins, in that order.
}

}  // namespace tavrin::host
