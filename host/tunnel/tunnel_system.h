// The operating-system calls of the tunnel plugin, gathered in one replaceable table.
//
// Every RAS and Win32 call the plugin makes goes through the current table, so tests can stand in
// for RAS (which Wine only stubs) and for the clock, while the production table binds rasapi32,
// kernel32 and user32.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>

#include "ras_types.h"

namespace tavrin::tunnel {

// How long the plugin waits for the system. Tests shorten these.
struct TunnelTimings {
  // Longest run of the EAP script before the connect gives up on it.
  DWORD script_timeout_ms = 30000;
  // Hang-up polls the connection list this often, this many times.
  std::chrono::milliseconds hang_up_poll_interval{100};
  unsigned hang_up_polls = 300;
};

struct TunnelSystem {
  // rasapi32; every phone-book path the plugin passes is null (the default phone book).
  std::function<DWORD(LPCWSTR phonebook, LPCWSTR entry, RASENTRYW* entry_info,
                      DWORD* entry_info_size, BYTE* device_info, DWORD* device_info_size)>
      RasGetEntryPropertiesW;
  std::function<DWORD(LPCWSTR phonebook, LPCWSTR entry, RASENTRYW* entry_info,
                      DWORD entry_info_size, BYTE* device_info, DWORD device_info_size)>
      RasSetEntryPropertiesW;
  std::function<DWORD(RASDEVINFOW* devices, DWORD* bytes, DWORD* count)> RasEnumDevicesW;
  std::function<DWORD(RASDIALEXTENSIONS* extensions, LPCWSTR phonebook, RASDIALPARAMSW* params,
                      DWORD notifier_type, void* notifier, HRASCONN* connection)>
      RasDialW;
  std::function<DWORD(RASCONNW* connections, DWORD* bytes, DWORD* count)> RasEnumConnectionsW;
  std::function<DWORD(HRASCONN connection, RASCONNSTATUSW* status)> RasGetConnectStatusW;
  std::function<DWORD(HRASCONN connection)> RasHangUpW;
  std::function<DWORD(UINT code, LPWSTR buffer, DWORD buffer_units)> RasGetErrorStringW;
  // `connection` INVALID_HANDLE_VALUE: every connection of the user.
  std::function<DWORD(HRASCONN connection, HANDLE event, DWORD flags)> RasConnectionNotificationW;

  // kernel32
  std::function<UINT(LPWSTR buffer, UINT units)> GetSystemDirectoryW;
  std::function<BOOL(HANDLE* read, HANDLE* write, SECURITY_ATTRIBUTES* attributes, DWORD size)>
      CreatePipe;
  std::function<BOOL(HANDLE object, DWORD mask, DWORD flags)> SetHandleInformation;
  std::function<BOOL(LPCWSTR application, LPWSTR command_line, SECURITY_ATTRIBUTES* process,
                     SECURITY_ATTRIBUTES* thread, BOOL inherit_handles, DWORD creation_flags,
                     void* environment, LPCWSTR current_directory, STARTUPINFOW* startup,
                     PROCESS_INFORMATION* process_information)>
      CreateProcessW;
  std::function<DWORD(HANDLE object, DWORD milliseconds)> WaitForSingleObject;
  std::function<BOOL(HANDLE process, DWORD* exit_code)> GetExitCodeProcess;
  std::function<BOOL(HANDLE file, void* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped)>
      ReadFile;
  std::function<BOOL(HANDLE pipe, void* buffer, DWORD size, DWORD* read, DWORD* available,
                     DWORD* left_in_message)>
      PeekNamedPipe;
  std::function<BOOL(HANDLE object)> CloseHandle;
  std::function<DWORD()> GetLastError;
  std::function<HANDLE(SECURITY_ATTRIBUTES* attributes, BOOL manual_reset, BOOL initially_set,
                       LPCWSTR name)>
      CreateEventW;
  std::function<BOOL(HANDLE* wait, HANDLE object, WAITORTIMERCALLBACK callback, void* context,
                     ULONG milliseconds, ULONG flags)>
      RegisterWaitForSingleObject;
  std::function<BOOL(HANDLE wait, HANDLE completion_event)> UnregisterWaitEx;
  std::function<int(UINT code_page, DWORD flags, LPCCH bytes, int byte_count, LPWSTR units,
                    int unit_count)>
      MultiByteToWideChar;

  // user32
  std::function<BOOL(HWND window, UINT message, WPARAM wparam, LPARAM lparam)> PostMessageW;

  // Sleeps on the steady clock.
  std::function<void(std::chrono::milliseconds duration)> SleepFor;
  // Runs `entry(context)` on a new detached thread. False when no thread could be started; the
  // caller then still owns `context`.
  std::function<bool(void (*entry)(void* context), void* context)> StartDetachedThread;

  TunnelTimings timings;
};

// The table bound to the real system. rasapi32 is loaded from the system directory on first use;
// when it cannot be loaded, the RAS entries fail with the loader's error code.
TunnelSystem ProductionTunnelSystem();

// The table every plugin call goes through.
const TunnelSystem& CurrentTunnelSystem();

// Installs a table for the lifetime of this object and then restores the previous one. Meant for
// tests: install it before any task starts and keep it until every task has finished.
class ScopedTunnelSystem {
 public:
  explicit ScopedTunnelSystem(TunnelSystem system);
  ScopedTunnelSystem(const ScopedTunnelSystem&) = delete;
  ScopedTunnelSystem& operator=(const ScopedTunnelSystem&) = delete;
  ~ScopedTunnelSystem();

  TunnelSystem& system() { return system_; }

 private:
  TunnelSystem system_;
  const TunnelSystem* previous_;
};

}  // namespace tavrin::tunnel
