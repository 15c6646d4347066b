/*
 * Fills the host's table with thin wrappers over the real functions and selects the table in
 * force. CurrentHostSystem() follows g_current, or uses the production table when it is null.
 * ScopedHostSystem points g_current at its own table and restores the saved pointer at the end, so
 * nested scopes must end in reverse order. The pointer is not atomic, which is why installation
 * and lookups belong on one thread.
 */
#include "host_system.h"

#include <dwmapi.h>
#include <io.h>

namespace tavrin::host {
namespace {

// Null selects the production table; otherwise this points into a live ScopedHostSystem, which
// owns the table.
const HostSystem* g_current = nullptr;

}  // namespace

HostSystem ProductionHostSystem() {
  HostSystem system;
  system.AttachConsole = [](DWORD process_id) { return ::AttachConsole(process_id); };
  system.IsDebuggerPresent = [] { return ::IsDebuggerPresent(); };
  system.AllocConsole = [] { return ::AllocConsole(); };
  system.ReopenStream = [](const char* path, const char* mode, FILE* stream) {
    return std::freopen(path, mode, stream);
  };
  system.DuplicateDescriptor = [](int from, int to) { return _dup2(from, to); };
  system.CreateWindowExW = [](DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x,
                              int y, int width, int height, HWND parent, HMENU menu,
                              HINSTANCE instance, void* parameter) {
    return ::CreateWindowExW(ex_style, class_name, title, style, x, y, width, height, parent, menu,
                             instance, parameter);
  };
  system.GetProcAddress = [](HMODULE module, LPCSTR name) {
    return ::GetProcAddress(module, name);
  };
  system.GetMonitorInfoW = [](HMONITOR monitor, MONITORINFO* info) {
    return ::GetMonitorInfoW(monitor, info);
  };
  system.MessageBoxW = [](HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    return ::MessageBoxW(owner, text, caption, type);
  };
  system.DwmSetWindowAttribute = [](HWND window, DWORD attribute, const void* value, DWORD size) {
    return ::DwmSetWindowAttribute(window, attribute, value, size);
  };
  system.Shell_NotifyIconW = [](DWORD message, NOTIFYICONDATAW* data) {
    return ::Shell_NotifyIconW(message, data);
  };
  system.CreatePopupMenu = [] { return ::CreatePopupMenu(); };
  system.AppendMenuW = [](HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
    return ::AppendMenuW(menu, flags, id, text);
  };
  system.TrackPopupMenu = [](HMENU menu, UINT flags, int x, int y, HWND owner) {
    // The reserved argument and the ignored rectangle are fixed here, so the table's signature
    // leaves them out.
    return ::TrackPopupMenu(menu, flags, x, y, 0, owner, nullptr);
  };
  system.DestroyMenu = [](HMENU menu) { return ::DestroyMenu(menu); };
  system.SetForegroundWindow = [](HWND window) { return ::SetForegroundWindow(window); };
  system.PostMessageW = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return ::PostMessageW(window, message, wparam, lparam);
  };
  return system;
}

const HostSystem& CurrentHostSystem() {
  // Built on the first call even while a scoped table is installed; building it only stores the
  // wrappers and calls none of them.
  static const HostSystem production = ProductionHostSystem();
  return g_current != nullptr ? *g_current : production;
}

ScopedHostSystem::ScopedHostSystem(HostSystem system)
    : system_(std::move(system)), previous_(g_current) {
  // Runs after the initialisers, so previous_ already holds the earlier table when the pointer
  // changes.
  g_current = &system_;
}

ScopedHostSystem::~ScopedHostSystem() { g_current = previous_; }

}  // namespace tavrin::host
