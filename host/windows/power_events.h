// Passes the machine's sleep and wake on to the app over the channel "tavrin_vpn/power", so that
// the tunnel goes down cleanly before sleep and comes back after it.
#pragma once

#include <windows.h>

#include "tavrin/engine/binary_messenger.h"

namespace tavrin::host {

inline constexpr const char* kPowerChannelName = "tavrin_vpn/power";

// For a WM_POWERBROADCAST with `event`: "suspend" for PBT_APMSUSPEND, "resume" for
// PBT_APMRESUMEAUTOMATIC (sent on every wake, whether or not someone is at the machine); other
// events are not passed on. False when nothing was sent.
bool ForwardPowerEvent(engine::BinaryMessenger* messenger, WPARAM event);

}  // namespace tavrin::host
