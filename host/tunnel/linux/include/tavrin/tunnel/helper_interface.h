// The privileged helper's D-Bus interface, shared by the helper and the app's driver.
//
// The helper (tavrin-vpn-helper, root, started by bus activation) owns kHelperService on the
// system bus and serves one object with one interface:
//   Connect(s address, s username, s password) -> (u code, s step)
//   Disconnect() -> (u code, s step)
//   State() -> (u code, s state)        "disconnected", "connecting" or "connected"
//   signal StateChanged(s state)
//   signal TunnelDown()                 the tunnel went down without a Disconnect
// A task's outcome is code 0, or a native-style result code with the step at which it stopped, as
// the tunnel channel reports them. A call that is not allowed, or that carries anything beyond
// these fields, is answered with one of the errors below and changes nothing.
#pragma once

namespace tavrin::tunnel {

inline constexpr const char* kHelperService = "com.tavrinvpn.TavrinVpn.Helper";
inline constexpr const char* kHelperPath = "/com/tavrinvpn/TavrinVpn/Helper";
inline constexpr const char* kHelperInterface = "com.tavrinvpn.TavrinVpn.Helper";

// The caller may not control the VPN on this machine, or not this tunnel.
inline constexpr const char* kHelperNotAuthorizedError =
    "com.tavrinvpn.TavrinVpn.Helper.Error.NotAuthorized";
// The arguments are not the fixed fields, or a field is not valid.
inline constexpr const char* kHelperInvalidArgumentsError =
    "com.tavrinvpn.TavrinVpn.Helper.Error.InvalidArguments";

// The polkit actions: controlling the VPN at all, and taking down a tunnel another user brought
// up.
inline constexpr const char* kConnectAction = "com.tavrinvpn.TavrinVpn.connect";
inline constexpr const char* kDisconnectOtherAction = "com.tavrinvpn.TavrinVpn.disconnect-other";

}  // namespace tavrin::tunnel
