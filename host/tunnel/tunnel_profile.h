// The IKEv2 phone-book entry that every dial uses, and the PowerShell script that gives it EAP
// authentication.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::tunnel {

// Makes sure the default phone book holds the plugin's IKEv2 entry pointing at `address`, then
// configures its EAP authentication. Refuses an existing entry of another tunnel kind. Returns 0
// or the result code of the step named by CurrentTunnelStep().
uint32_t EnsureTunnelProfile(const std::wstring& address);

// The script step: runs the fixed EAP script in a hidden PowerShell and collects its outcome.
uint32_t ConfigureProfileEap();

// Turns the script's raw output into one line of at most 400 UTF-16 units for the step trail.
std::string CleanScriptMessage(const std::string& bytes);

// The fixed EAP script. It takes no values from outside; the entry name is part of its text.
extern const wchar_t* const kTunnelEapScript;

// The PowerShell command line built around the script for a given system directory.
std::wstring TunnelEapScriptCommandLine(std::wstring_view system_directory);

}  // namespace tavrin::tunnel
