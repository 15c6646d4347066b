// The operating-system calls of the Windows host that tests need to observe or stand in for,
// gathered in one replaceable table.
//
// Wine's DWM accepts the dark-title-bar attribute and does nothing, its work area cannot be
// changed, a test process must not reopen its own standard streams, a message box would wait
// for a click that never comes, and Wine has no notification area to show an icon in nor a user to
// pick from a menu; so these calls go through the current table, while the production table binds
// the real functions. Everything else the host calls directly.
#pragma once

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cstdio>
#include <functional>

namespace tavrin::host {

struct HostSystem {
  // Console start-up.
  std::function<BOOL(DWORD process_id)> AttachConsole;
  std::function<BOOL()> IsDebuggerPresent;
  std::function<BOOL()> AllocConsole;
  // The C runtime's freopen and _dup2.
  std::function<FILE*(const char* path, const char* mode, FILE* stream)> ReopenStream;
  std::function<int(int from, int to)> DuplicateDescriptor;

  // Window creation and placement.
  std::function<HWND(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     void* parameter)>
      CreateWindowExW;
  std::function<FARPROC(HMODULE module, LPCSTR name)> GetProcAddress;
  std::function<BOOL(HMONITOR monitor, MONITORINFO* info)> GetMonitorInfoW;

  // The message box of a failed start.
  std::function<int(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)> MessageBoxW;

  // Title bar.
  std::function<HRESULT(HWND window, DWORD attribute, const void* value, DWORD size)>
      DwmSetWindowAttribute;

  // The notification-area icon and its menu.
  std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)> Shell_NotifyIconW;
  std::function<HMENU()> CreatePopupMenu;
  std::function<BOOL(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text)> AppendMenuW;
  // With TPM_RETURNCMD, the chosen command's identifier, or 0.
  std::function<BOOL(HMENU menu, UINT flags, int x, int y, HWND owner)> TrackPopupMenu;
  std::function<BOOL(HMENU menu)> DestroyMenu;
  std::function<BOOL(HWND window)> SetForegroundWindow;
  std::function<BOOL(HWND window, UINT message, WPARAM wparam, LPARAM lparam)> PostMessageW;
};

// The table bound to the real system.
HostSystem ProductionHostSystem();

// The table every host call goes through. The host runs on one thread, and so do its tests.
const HostSystem& CurrentHostSystem();

// Installs a table for the lifetime of this object and then restores the previous one (tests).
class ScopedHostSystem {
 public:
  explicit ScopedHostSystem(HostSystem system);
  ScopedHostSystem(const ScopedHostSystem&) = delete;
  ScopedHostSystem& operator=(const ScopedHostSystem&) = delete;
  ~ScopedHostSystem();

  HostSystem& system() { return system_; }

 private:
  HostSystem system_;
  const HostSystem* previous_;
};

}  // namespace tavrin::host
