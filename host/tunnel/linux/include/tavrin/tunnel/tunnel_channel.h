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

// The environment variable that configures the simulated tunnel; see
// simulated_tunnel_driver.h.
inline constexpr const char *kSimulationVariable = "TAVRIN_TUNNEL_SIMULATION";
// Which driver answers the channel: "strongswan" or "simulator". Unset: the
// simulator when kSimulationVariable is set, else strongSwan when its control
// socket exists, else the simulator.
inline constexpr const char *kDriverVariable = "TAVRIN_TUNNEL_DRIVER";
// The strongSwan daemon's control socket (default /var/run/charon.vici).
inline constexpr const char *kViciSocketVariable = "TAVRIN_VICI_SOCKET";
// A folder of CA certificates the VPN server's certificate must chain to,
// instead of the system's.
inline constexpr const char *kCaFolderVariable = "TAVRIN_VPN_CA_DIR";

enum class TunnelDriverKind { simulator, strongswan };

struct TunnelDriverChoice {
  TunnelDriverKind kind = TunnelDriverKind::simulator;
  std::string reason;  // for the developer log; never echoes a variable's value
};

// The driver for the values of kDriverVariable and kSimulationVariable (null
// when unset) and whether the daemon's socket exists.
TunnelDriverChoice ChooseTunnelDriver(const char *driver, const char *simulation,
                                      bool socket_exists);

// Installs the tunnel driver on the tunnel channel for the life of the process.
// `window` is the host's top-level window. The driver is chosen from the
// environment with ChooseTunnelDriver and the choice written to the developer
// log.
void RegisterIkev2TunnelChannel(engine::Engine *engine, void *window);

// Answers the tunnel channel of `messenger` with `driver` until the process
// ends.
void RegisterIkev2TunnelChannel(engine::BinaryMessenger *messenger,
                                std::shared_ptr<TunnelDriver> driver);

// The method-call handler: "state" inline, "connect" and "disconnect" handed to
// the driver once ReadConnectArguments has accepted a connect's arguments.
void HandleTunnelMethodCall(const std::shared_ptr<TunnelDriver> &driver,
                            const engine::MethodCall &call,
                            std::unique_ptr<engine::MethodResult> result);

}  // namespace tavrin::tunnel
