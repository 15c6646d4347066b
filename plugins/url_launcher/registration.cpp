/*
 * Hands the registrar a plugin built on its own messenger and the platform's opener, transferring
 * ownership.
 */
#include <memory>

#include "tavrin/plugins/url_launcher.h"
#include "url_launcher_plugin.h"
#include "url_opener.h"

void UrlLauncherPluginRegisterWithRegistrar(tavrin::engine::PluginRegistrar* registrar) {
  registrar->AddPlugin(std::make_unique<tavrin::plugins::UrlLauncherPlugin>(
      registrar->messenger(), tavrin::plugins::CreatePlatformUrlOpener()));
}
