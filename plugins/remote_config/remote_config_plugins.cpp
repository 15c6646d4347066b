#include <memory>

#include "tavrin/plugins/remote_config.h"

namespace tavrin::plugins {
namespace {

// Holds a place in the plugin list and answers nothing: no channel is opened.
class IdlePlugin : public engine::Plugin {};

}  // namespace

void RegisterRemoteConfigCorePlugin(engine::PluginRegistrar* registrar) {
  registrar->AddPlugin(std::make_unique<IdlePlugin>());
}

void RegisterRemoteConfigPlugin(engine::PluginRegistrar* registrar) {
  registrar->AddPlugin(std::make_unique<IdlePlugin>());
}

}  // namespace tavrin::plugins
