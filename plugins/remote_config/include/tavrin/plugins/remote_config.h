/*
 * Gives a registrar two plugins that hold places in its list and open no channel.
 */
#pragma once

#include "tavrin/engine/plugin_registrar.h"

namespace tavrin::plugins {

inline constexpr const char* kRemoteConfigCorePluginName = "RemoteConfigCorePlugin";
inline constexpr const char* kRemoteConfigPluginName = "RemoteConfigPlugin";

// `registrar` must not be null; each call hands it a new instance.
void RegisterRemoteConfigCorePlugin(engine::PluginRegistrar* registrar);
void RegisterRemoteConfigPlugin(engine::PluginRegistrar* registrar);

}  // namespace tavrin::plugins
