/*
 * Builds the plugin from the registrar's messenger and the platform's key store, then hands its
 * ownership to the registrar.
 */
#include <memory>

#include "key_store.h"
#include "secure_storage_plugin.h"
#include "tavrin/plugins/secure_storage.h"

void SecureStoragePluginRegisterWithRegistrar(tavrin::engine::PluginRegistrar* registrar) {
  registrar->AddPlugin(std::make_unique<tavrin::plugins::SecureStoragePlugin>(
      registrar->messenger(), tavrin::plugins::CreatePlatformKeyStore()));
}
