#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tavrin/engine/binary_messenger.h"
#include "tavrin/engine/embedding.h"
#include "tavrin/engine/method_channel.h"
#include "tavrin/tunnel/connect_arguments.h"
#include "tavrin/tunnel/tunnel_driver.h"

namespace tavrin::tunnel {

inline constexpr const char *kTunnelChannelName = "tavrin_vpn/windows_ikev2";
// The host's call to the app on the tunnel channel, without arguments, whenever
// the driver says the tunnel's state may have changed by itself: the app reads
// the state at once instead of at its next poll.
inline constexpr const char *kStateChangedMethod = "stateChanged";

// The environment variable that configures the simulated tunnel; see
// simulated_tunnel_driver.h.
inline constexpr const char *kSimulationVariable = "TAVRIN_TUNNEL_SIMULATION";
// "simulator" runs the simulated tunnel; anything else, or unset, the real one
// through the privileged helper. Nothing else ever picks the simulator: a
// missing helper or daemon is an error the user sees, never a tunnel that only
// looks connected.
inline constexpr const char *kDriverVariable = "TAVRIN_TUNNEL_DRIVER";

enum class TunnelDriverKind { simulator, helper };

struct TunnelDriverChoice {
  TunnelDriverKind kind = TunnelDriverKind::helper;
  std::string reason;  // for the developer log; never echoes a variable's value
};

// The driver for the value of kDriverVariable (null when unset).
TunnelDriverChoice ChooseTunnelDriver(const char *driver);

// Installs the tunnel driver on the tunnel channel for the life of the process.
// `window` is the host's top-level window. The driver is chosen from the
// environment with ChooseTunnelDriver and the choice written to the developer
// log.
void RegisterIkev2TunnelChannel(engine::Engine *engine, void *window);

// Answers the tunnel channel of `messenger` with `driver` until the process
// ends, and calls kStateChangedMethod on the app whenever the driver says so.
void RegisterIkev2TunnelChannel(engine::BinaryMessenger *messenger,
                                std::shared_ptr<TunnelDriver> driver);

// The method-call handler: "state" inline, "connect" and "disconnect" handed to
// the driver once ReadConnectArguments has accepted a connect's arguments.
void HandleTunnelMethodCall(const std::shared_ptr<TunnelDriver> &driver,
                            const engine::MethodCall &call,
                            std::unique_ptr<engine::MethodResult> result);

}  // namespace tavrin::tunnel
