#pragma once

#include "tavrin/engine/embedding.h"

namespace tavrin::host {

// Registers the platform plugins, in a fixed order, each through its own registrar.
void RegisterPlatformPlugins(engine::Engine* engine);

}  // namespace tavrin::host
