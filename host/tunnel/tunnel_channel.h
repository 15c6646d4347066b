// The "tavrin_vpn/windows_ikev2" channel: its dispatcher on the platform thread, the worker
// threads that run the blocking tunnel tasks, and the completion path back through the host
// window.
//
// Ownership of a "connect" or "disconnect" call's pending result moves strictly forward: the
// dispatcher, then the worker thread, then the posted window message, then
// HandleTunnelTaskCompletion, which answers it on the platform thread and frees it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tavrin/engine/embedding.h"
#include "tavrin/engine/method_channel.h"
#include "tunnel_common.h"

namespace tavrin::tunnel {

inline constexpr const char* kTunnelChannelName = "tavrin_vpn/windows_ikev2";

// Posted by a worker to the host window when its task has ended. wParam is 0; lParam is an owned
// TunnelTaskCompletion*.
inline constexpr UINT kTunnelTaskCompleteMessage = WM_APP + 0x49;
static_assert(kTunnelTaskCompleteMessage == 0x8049);

// Created on the platform thread with the task, filled in by the worker, owned by the posted
// message, freed by HandleTunnelTaskCompletion.
struct TunnelTaskCompletion {
  std::unique_ptr<engine::MethodResult> result;
  uint32_t code = 0;
  std::string step;  // the worker thread's trail when the task ended
};

// Creates the channel on the engine's messenger and installs the dispatcher, bound to the host
// window that receives the completions. The channel lives as long as the process.
void RegisterIkev2TunnelChannel(engine::Engine* engine, HWND window);
void RegisterIkev2TunnelChannel(engine::BinaryMessenger* messenger, HWND window);

// The dispatcher. "state" is answered before it returns; "connect" and "disconnect" hand the
// result to a worker thread; argument errors (ReadConnectArguments) are answered at once.
void HandleTunnelMethodCall(HWND window, const engine::MethodCall& call,
                            std::unique_ptr<engine::MethodResult> result);

// Runs `task` on a new detached thread that owns `result`, and returns at once. When the thread
// ends, its completion is posted to `window`. If no thread can be started, the call is answered
// here, on the calling thread, with ERROR_NO_SYSTEM_RESOURCES and the trail "worker/start". If
// the completion cannot be posted (the window is gone), it is discarded without an answer on the
// platform thread, never on the worker.
void RunTunnelTaskOnWorker(HWND window, std::unique_ptr<engine::MethodResult> result,
                           TunnelTask task);

// Creates a completion record holding `result` and registers it as one of this process's own.
// Only registered records that were posted with PostTunnelTaskCompletion are ever accepted back.
TunnelTaskCompletion* NewTunnelTaskCompletion(std::unique_ptr<engine::MethodResult> result);

// Posts a registered record to `window` (from any thread; allocates nothing). When it cannot be
// posted, the record is parked and discarded later on the platform thread; returns false then.
bool PostTunnelTaskCompletion(HWND window, TunnelTaskCompletion* completion) noexcept;

// Called by the host window procedure first for every message, on the platform thread. Answers
// and frees a completion this process posted and returns true for kTunnelTaskCompleteMessage; a
// 0x8049 whose lParam is not such a record is consumed and ignored. Returns false for any other
// message. Also discards completions that could not be posted.
bool HandleTunnelTaskCompletion(UINT message, LPARAM lparam);

// The UTF-8 description of a result code, for error messages.
std::string DescribeTunnelError(uint32_t code);

}  // namespace tavrin::tunnel
