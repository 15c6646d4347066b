// Dialling, hang-up and the lookup of the plugin's connection among the active RAS connections.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "ras_types.h"

namespace tavrin::tunnel {

// Looks for the active connection of the plugin's entry (exact, case-sensitive name). `handle`
// is set to null first and stays null when there is none. With a `state` output and a
// connection, the state receives its RASCONNSTATE. Returns 0 or the failing RAS result.
uint32_t FindTunnelConnection(HRASCONN* handle, DWORD* state);

// The connect task: refuses when the tunnel is already up, rewrites the entry, then dials and
// waits for the outcome. The strings were checked by the dispatcher.
uint32_t DialTunnel(const std::wstring& address, const std::wstring& username,
                    const std::wstring& password);

// DialTunnel with the dial parameters supplied by the caller, so that what is left in them
// afterwards can be inspected; the password buffer is all zeros whenever it returns.
uint32_t DialTunnelWithParameters(RASDIALPARAMSW& params, const std::wstring& address,
                                  const std::wstring& username, const std::wstring& password);

// The disconnect task: hangs the connection up and waits until the system no longer lists it.
uint32_t HangUpTunnel();

}  // namespace tavrin::tunnel
