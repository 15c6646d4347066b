#include "tunnel_events.h"

#include <cstdio>
#include <map>

#include "ras_types.h"
#include "tavrin/engine/method_channel.h"
#include "tunnel_channel.h"
#include "tunnel_system.h"

namespace tavrin::tunnel {
namespace {

// The watches that are running, by serial number. Touched on the platform thread only: the wait
// callback reads nothing but the watch's own fields.
std::map<uint64_t, TunnelDisconnectWatch*>& LiveWatches() {
  static auto* watches = new std::map<uint64_t, TunnelDisconnectWatch*>();
  return *watches;
}

uint64_t NextSerial() {
  static uint64_t serial = 0;
  return ++serial;
}

}  // namespace

TunnelDisconnectWatch::TunnelDisconnectWatch(engine::BinaryMessenger* messenger, HWND window,
                                             HANDLE event)
    : messenger_(messenger), window_(window), event_(event), serial_(NextSerial()) {}

std::unique_ptr<TunnelDisconnectWatch> TunnelDisconnectWatch::Start(
    engine::BinaryMessenger* messenger, HWND window) {
  const TunnelSystem& system = CurrentTunnelSystem();
  // Auto-reset: each signal releases the wait once.
  HANDLE event = system.CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) {
    std::fprintf(stderr, "tunnel: no disconnection event (%lu)\n", system.GetLastError());
    return nullptr;
  }
  const DWORD registered = system.RasConnectionNotificationW(
      reinterpret_cast<HRASCONN>(INVALID_HANDLE_VALUE), event, RASCN_Disconnection);
  if (registered != 0) {
    std::fprintf(stderr, "tunnel: no disconnection notices from RAS (%lu)\n", registered);
    system.CloseHandle(event);
    return nullptr;
  }
  std::unique_ptr<TunnelDisconnectWatch> watch(new TunnelDisconnectWatch(messenger, window, event));
  if (!system.RegisterWaitForSingleObject(&watch->wait_, event, OnSignalled, watch.get(), INFINITE,
                                          WT_EXECUTEDEFAULT)) {
    std::fprintf(stderr, "tunnel: cannot wait for disconnection notices (%lu)\n",
                 system.GetLastError());
    watch->wait_ = nullptr;
    return nullptr;  // the destructor closes the event
  }
  LiveWatches()[watch->serial_] = watch.get();
  return watch;
}

TunnelDisconnectWatch::~TunnelDisconnectWatch() {
  LiveWatches().erase(serial_);
  const TunnelSystem& system = CurrentTunnelSystem();
  // INVALID_HANDLE_VALUE: returns only once a callback that is running has finished.
  if (wait_ != nullptr) system.UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
  // RAS keeps signalling its own copy of the event, which nobody waits for any longer.
  system.CloseHandle(event_);
}

void CALLBACK TunnelDisconnectWatch::OnSignalled(void* context, BOOLEAN) {
  auto* watch = static_cast<TunnelDisconnectWatch*>(context);
  if (watch->pending_.exchange(true)) return;
  if (!CurrentTunnelSystem().PostMessageW(watch->window_, kTunnelDisconnectedMessage, 0,
                                          static_cast<LPARAM>(watch->serial_))) {
    watch->pending_.store(false);
  }
}

bool HandleTunnelDisconnectNotice(UINT message, LPARAM lparam) {
  if (message != kTunnelDisconnectedMessage) return false;
  const auto found = LiveWatches().find(static_cast<uint64_t>(lparam));
  if (found == LiveWatches().end()) return true;
  TunnelDisconnectWatch* watch = found->second;
  // Cleared first: a drop while the app is answering this one posts a new notice.
  watch->pending_.store(false);
  engine::MethodChannel(watch->messenger_, kTunnelChannelName)
      .InvokeMethod(kTunnelStateChangedMethod, engine::EncodableValue());
  return true;
}

}  // namespace tavrin::tunnel
