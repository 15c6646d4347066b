/*
 * Looks up, dials and hangs up the plugin's single RAS connection through the replaceable call
 * table from CurrentTunnelSystem. Dialling and hang-up both start with FindTunnelConnection, so
 * the system's own list decides whether the tunnel is up and no handle is kept between calls.
 * Dialling then rewrites the phone-book entry before using it, while hang-up repeats the lookup
 * until the entry is no longer listed. Results are 0 or an error code, with the thread's step
 * trail telling where a failure happened.
 */
#include "tunnel_connection.h"

#include <algorithm>
#include <cwchar>
#include <string_view>
#include <vector>

#include "tunnel_common.h"
#include "tunnel_profile.h"
#include "tunnel_system.h"

namespace tavrin::tunnel {
namespace {

// Cuts a source that is too long without reporting it: a 5-unit target keeps 4 units of text plus
// the terminator.
template <size_t units>
void CopyTerminated(WCHAR (&target)[units], std::wstring_view source) {
  const size_t count = std::min(source.size(), units - 1);
  std::copy_n(source.data(), count, target);
  target[count] = L'\0';
}

// The length is bounded by the field's size, so a name that fills it without a terminator is not
// read past its end.
bool IsTunnelEntry(const RASCONNW& connection) {
  const std::wstring_view name(connection.szEntryName,
                               wcsnlen(connection.szEntryName, RAS_MaxEntryName + 1));
  return name == kTunnelEntryName;
}

}  // namespace

uint32_t FindTunnelConnection(HRASCONN* handle, DWORD* state) {
  const TunnelSystem& system = CurrentTunnelSystem();
  *handle = nullptr;

  // One entry covers the common case of at most one active connection without an allocation.
  std::vector<RASCONNW> connections(1);
  // RAS recognises the structure version by dwSize, so it must be set before the call.
  connections[0].dwSize = sizeof(RASCONNW);
  DWORD bytes = sizeof(RASCONNW);
  DWORD count = 0;
  DWORD result = system.RasEnumConnectionsW(connections.data(), &bytes, &count);
  if (result == ERROR_BUFFER_TOO_SMALL) {
    // `bytes` now holds the size RAS asked for. The extra element covers a remainder in the
    // division: room for 3 records gives 4 slots.
    connections.assign(bytes / sizeof(RASCONNW) + 1, RASCONNW{});
    for (auto& connection : connections) connection.dwSize = sizeof(RASCONNW);
    count = 0;
    result = system.RasEnumConnectionsW(connections.data(), &bytes, &count);
  }
  if (result != 0) return result;

  for (size_t i = 0; i < std::min<size_t>(count, connections.size()); ++i) {
    if (!IsTunnelEntry(connections[i])) continue;
    *handle = connections[i].hrasconn;
    if (state != nullptr) {
      RASCONNSTATUSW status{};
      status.dwSize = sizeof(RASCONNSTATUSW);
      // If this query fails, `handle` is already set and `state` is left unwritten.
      const DWORD queried = system.RasGetConnectStatusW(*handle, &status);
      if (queried != 0) return queried;
      *state = status.rasconnstate;
    }
    break;
  }
  return 0;
}

uint32_t DialTunnel(const std::wstring& address, const std::wstring& username,
                    const std::wstring& password) {
  RASDIALPARAMSW params{};
  return DialTunnelWithParameters(params, address, username, password);
}

uint32_t DialTunnelWithParameters(RASDIALPARAMSW& params, const std::wstring& address,
                                  const std::wstring& username, const std::wstring& password) {
  const TunnelSystem& system = CurrentTunnelSystem();

  CurrentTunnelStep() = "connect/find-existing";
  HRASCONN existing = nullptr;
  const uint32_t found = FindTunnelConnection(&existing, nullptr);
  if (found != 0) return found;
  if (existing != nullptr) return ERROR_ALREADY_EXISTS;

  // Runs only after the lookup found nothing, so the entry of an active connection is never
  // rewritten. It sets its own trail steps, hence the new step before dialling.
  const uint32_t profile = EnsureTunnelProfile(address);
  if (profile != 0) return profile;

  params = RASDIALPARAMSW{};
  params.dwSize = sizeof(RASDIALPARAMSW);
  CopyTerminated(params.szEntryName, kTunnelEntryName);
  CopyTerminated(params.szUserName, username);
  CopyTerminated(params.szPassword, password);
  RASDIALEXTENSIONS extensions{};
  extensions.dwSize = sizeof(RASDIALEXTENSIONS);

  CurrentTunnelStep() = "connect/dial";
  HRASCONN connection = nullptr;
  // With no notifier, RasDialW blocks until the attempt ends. It can fail and still hand back a
  // connection, which then has to be hung up.
  uint32_t result = system.RasDialW(&extensions, nullptr, &params, 0, nullptr, &connection);
  if (result == ERROR_DISCONNECTION && connection != nullptr) {
    // RAS sometimes reports a disconnection for a dial that in fact came up; the connection's
    // own status decides.
    RASCONNSTATUSW status{};
    status.dwSize = sizeof(RASCONNSTATUSW);
    const DWORD queried = system.RasGetConnectStatusW(connection, &status);
    std::string& step = CurrentTunnelStep();
    if (queried != 0) {
      step += "; status-query=" + std::to_string(queried);
    } else {
      // The trail is extended, not replaced, for example "connect/dial; connection-state=8192;
      // connection-error=0" for a dial that came up after all.
      step += "; connection-state=" + std::to_string(static_cast<int32_t>(status.rasconnstate)) +
              "; connection-error=" + std::to_string(status.dwError);
      if (status.rasconnstate == RASCS_Connected && status.dwError == 0) result = 0;
    }
  }

  // Unlike a plain memset, this clearing is not optimised away. It has to follow the dial, which
  // reads the password.
  SecureZeroMemory(params.szPassword, sizeof(params.szPassword));

  // A half-open connection would make the next connect fail with "already exists".
  if (result != 0 && connection != nullptr) system.RasHangUpW(connection);
  return result;
}

uint32_t HangUpTunnel() {
  const TunnelSystem& system = CurrentTunnelSystem();

  CurrentTunnelStep() = "disconnect/find-existing";
  HRASCONN connection = nullptr;
  const uint32_t found = FindTunnelConnection(&connection, nullptr);
  if (found != 0) return found;
  // Nothing to hang up counts as success, so disconnecting twice is harmless.
  if (connection == nullptr) return 0;

  CurrentTunnelStep() = "disconnect/hangup";
  const DWORD hung_up = system.RasHangUpW(connection);
  if (hung_up != 0) return hung_up;

  // RasHangUpW returns before the connection is gone; answering earlier would let a following
  // connect see the old connection and fail with "already exists".
  for (unsigned poll = 0; poll < system.timings.hang_up_polls; ++poll) {
    // Sleeps before each look, so the total wait is roughly the poll count times the interval.
    system.SleepFor(system.timings.hang_up_poll_interval);
    CurrentTunnelStep() = "disconnect/wait";
    HRASCONN still = nullptr;
    const uint32_t polled = FindTunnelConnection(&still, nullptr);
    if (polled != 0) return polled;
    if (still == nullptr) return 0;
  }
  return ERROR_TIMEOUT;
}

}  // namespace tavrin::tunnel
