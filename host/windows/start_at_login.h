// Starting with the user's session: a value under the user's Run key that starts this executable
// minimised. The app reaches it over the channel below, as on Linux.
//
// Channel "tavrin_vpn/start_at_login", standard codec.
//   isEnabled          -> true when the value is in place and not switched off in the system's
//                         list of start-up apps
//   setEnabled <bool>  -> null once the value was written or removed; error "io" with the cause
#pragma once

#include <windows.h>

#include <string>

#include "tavrin/engine/binary_messenger.h"

namespace tavrin::host {

inline constexpr const char* kStartAtLoginChannelName = "tavrin_vpn/start_at_login";
inline constexpr const wchar_t* kRunKeyPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Where Task Manager's Startup list records that the user switched an entry of the Run key off:
// a binary value of the same name whose first byte is odd.
inline constexpr const wchar_t* kStartupApprovedKeyPath =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
inline constexpr const wchar_t* kRunValueName = L"Tavrin VPN";

// The value's command: the executable, quoted, and --minimized.
std::wstring StartAtLoginCommand(const std::wstring& executable);

// `root` is HKEY_CURRENT_USER but for tests, which pass a scratch key of their own.
bool IsStartAtLoginEnabled(HKEY root);
// Writes the value (and lifts a switch-off from the start-up list, since the user has just asked
// for it) or removes both.
bool SetStartAtLogin(HKEY root, bool enabled, const std::wstring& executable, std::string* error);

// This process's executable, or an empty string when it cannot be found.
std::wstring RunningExecutable();

// Answers the channel for the running executable under `root`, which must stay open meanwhile.
void RegisterStartAtLoginChannel(engine::BinaryMessenger* messenger, HKEY root = HKEY_CURRENT_USER);

}  // namespace tavrin::host
