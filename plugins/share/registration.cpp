/*
 * Builds the share plugin around the platform's share target and gives the registrar ownership of
 * it.
 */
#include <memory>

#include "share_plugin.h"
#include "share_target.h"
#include "tavrin/plugins/share.h"

void SharePluginRegisterWithRegistrar(tavrin::engine::PluginRegistrar* registrar) {
  registrar->AddPlugin(std::make_unique<tavrin::plugins::SharePlugin>(
      registrar->messenger(), tavrin::plugins::CreatePlatformShareTarget()));
}
