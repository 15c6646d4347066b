// Names shared by every step of the tunnel plugin.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tavrin::tunnel {

// The one phone-book entry the plugin manages, and the name by which it recognises its connection.
// The EAP script carries the same text.
inline constexpr const wchar_t* kTunnelEntryName =
    L"Tavrin VPN {4D4B84D7-8A23-485E-8EB8-7EBEECF63D9A}";

// A unit of tunnel work run on a worker thread: 0 for success, otherwise a Windows system error
// code or a RAS error code (600 and above).
using TunnelTask = std::function<uint32_t()>;

// The step trail of the calling thread, "unknown" until a step sets it. Each step overwrites it
// before its first system call, so when a task fails the trail names where it stopped.
std::string& CurrentTunnelStep();

}  // namespace tavrin::tunnel
