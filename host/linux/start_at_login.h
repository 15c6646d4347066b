// Starting with the desktop session: an autostart entry in the user's configuration folder that
// starts this executable hidden. The app reaches it over the channel below.
//
// Channel "tavrin_vpn/start_at_login", standard codec.
//   isEnabled          -> true when the entry is in place
//   setEnabled <bool>  -> null once the entry was written or removed; error "io" with the cause
#pragma once

#include <string>

#include "tavrin/engine/embedding.h"

namespace tavrin::host {

inline constexpr const char* kStartAtLoginChannelName = "tavrin_vpn/start_at_login";

// `$XDG_CONFIG_HOME/autostart/com.tavrinvpn.TavrinVpn.desktop`, or under `$HOME/.config` when
// the setting is unset or not an absolute path.
std::string AutostartEntryPath(const char* config_home, const char* home);

// The entry's text: the desktop's own entry, starting `executable` with --minimized.
std::string AutostartEntry(const std::string& executable);

bool IsStartAtLoginEnabled(const std::string& path);
// Writes the entry (replacing it whole, never leaving half a file) or removes it.
bool SetStartAtLogin(const std::string& path, bool enabled, const std::string& executable,
                     std::string* error);

// Answers the channel for the running executable and the environment's configuration folder.
void RegisterStartAtLoginChannel(engine::BinaryMessenger* messenger);

}  // namespace tavrin::host
