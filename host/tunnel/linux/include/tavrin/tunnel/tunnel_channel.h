#pragma once

#include "tavrin/engine/embedding.h"

namespace tavrin::tunnel {

inline constexpr const char* kTunnelChannelName = "tavrin_vpn/windows_ikev2";

// Installs the tunnel driver on the tunnel channel for the life of the process. `window` is the
// host's top-level window.
void RegisterIkev2TunnelChannel(engine::Engine* engine, void* window);

}  // namespace tavrin::tunnel
