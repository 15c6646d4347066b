// Tells the app at once when the system hangs a tunnel up by itself (the server or the network
// dropped it), rather than at its next look at the state: a "stateChanged" call on the tunnel
// channel, made on the platform thread, after which the app asks for the state again.
//
// RAS signals an event on every disconnection of the user's connections; a thread-pool wait on it
// posts a notice to the host window, whose procedure sends the call.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "tavrin/engine/binary_messenger.h"

namespace tavrin::tunnel {

// The method the plugin invokes on the tunnel channel; it carries no arguments.
inline constexpr const char* kTunnelStateChangedMethod = "stateChanged";

// Posted by the wait to the host window. wParam is 0; lParam is the serial number of the watch
// that posted it.
inline constexpr UINT kTunnelDisconnectedMessage = WM_APP + 0x4B;
static_assert(kTunnelDisconnectedMessage == 0x804B);

class TunnelDisconnectWatch {
 public:
  // Registers for the system's disconnection notices and waits for them. Null when the system
  // refuses (no RAS, no event, no wait): the app still sees a drop at its next look at the state.
  // On the platform thread, with `window` the host window and `messenger` the engine's.
  static std::unique_ptr<TunnelDisconnectWatch> Start(engine::BinaryMessenger* messenger,
                                                      HWND window);

  TunnelDisconnectWatch(const TunnelDisconnectWatch&) = delete;
  TunnelDisconnectWatch& operator=(const TunnelDisconnectWatch&) = delete;
  // Stops waiting (and waits for a wait callback that is running), so no call is made after it;
  // a notice already posted is dropped when it arrives. On the platform thread, before the
  // messenger goes.
  ~TunnelDisconnectWatch();

 private:
  TunnelDisconnectWatch(engine::BinaryMessenger* messenger, HWND window, HANDLE event);
  static void CALLBACK OnSignalled(void* context, BOOLEAN timed_out);

  friend bool HandleTunnelDisconnectNotice(UINT message, LPARAM lparam);

  engine::BinaryMessenger* messenger_;
  HWND window_;
  HANDLE event_;
  HANDLE wait_ = nullptr;
  uint64_t serial_;
  // A notice is on its way to the window: further disconnections until it is handled need none
  // of their own, since the app reads the state after it.
  std::atomic<bool> pending_{false};
};

// Called by the host window procedure for every message, on the platform thread. Sends
// "stateChanged" for a notice of a live watch and returns true for kTunnelDisconnectedMessage
// (consumed even when its watch is gone); false for any other message.
bool HandleTunnelDisconnectNotice(UINT message, LPARAM lparam);

}  // namespace tavrin::tunnel
