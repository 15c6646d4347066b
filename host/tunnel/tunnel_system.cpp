/*
 * Builds the table of system calls that the tunnel code uses and decides which table is in force.
 * The rasapi32 functions are looked up by name at run time and wrapped, so a missing library or
 * export comes back as an error code, while the Win32 functions are assigned directly.
 * CurrentTunnelSystem() reads one atomic pointer and falls back to a production table, built on
 * first use, when that pointer is null. ScopedTunnelSystem swaps in its own table and later puts
 * back the one it found, so nested scopes must end in reverse order.
 */
#include "tunnel_system.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace tavrin::tunnel {
namespace {

// rasapi32 is bound at run time rather than through mingw's import library, whose header
// declarations use the older structure layouts.
class RasLibrary {
 public:
  static const RasLibrary& Get() {
    // Loaded once, even when several threads arrive together, and never freed, so the pointers
    // that Find() returns stay valid until the process ends.
    static const RasLibrary library;
    return library;
  }

  template <typename Function>
  Function Find(const char* name) const {
    if (module_ == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
  }

  // What a RAS entry answers when the library or the function is missing.
  DWORD missing_error() const { return load_error_ != 0 ? load_error_ : ERROR_PROC_NOT_FOUND; }

 private:
  RasLibrary() {
    // Only the system directory is searched, so a rasapi32.dll planted next to the executable or
    // in the current directory is never loaded.
    module_ = ::LoadLibraryExW(L"rasapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Read at once, before another call can replace the thread's error code. It stays 0 after a
    // successful load, which is how missing_error() tells an absent export from an absent library.
    if (module_ == nullptr) load_error_ = ::GetLastError();
  }

  HMODULE module_ = nullptr;
  DWORD load_error_ = 0;
};

using GetEntryPropertiesFn = DWORD(WINAPI*)(LPCWSTR, LPCWSTR, RASENTRYW*, DWORD*, BYTE*, DWORD*);
using SetEntryPropertiesFn = DWORD(WINAPI*)(LPCWSTR, LPCWSTR, RASENTRYW*, DWORD, BYTE*, DWORD);
using EnumDevicesFn = DWORD(WINAPI*)(RASDEVINFOW*, DWORD*, DWORD*);
using DialFn = DWORD(WINAPI*)(RASDIALEXTENSIONS*, LPCWSTR, RASDIALPARAMSW*, DWORD, void*,
                              HRASCONN*);
using EnumConnectionsFn = DWORD(WINAPI*)(RASCONNW*, DWORD*, DWORD*);
using GetConnectStatusFn = DWORD(WINAPI*)(HRASCONN, RASCONNSTATUSW*);
using HangUpFn = DWORD(WINAPI*)(HRASCONN);
using GetErrorStringFn = DWORD(WINAPI*)(UINT, LPWSTR, DWORD);
using ConnectionNotificationFn = DWORD(WINAPI*)(HRASCONN, HANDLE, DWORD);

// Wraps one rasapi32 export; a missing export answers with the loader's error.
template <typename Function>
auto BindRas(const char* name) {
  const auto& library = RasLibrary::Get();
  Function function = library.Find<Function>(name);
  const DWORD missing = library.missing_error();
  // The lookup has already happened, once per table entry. The lambda holds the pointer and the
  // error by value because it outlives this call.
  return [function, missing](auto... arguments) -> DWORD {
    if (function == nullptr) return missing;
    return function(arguments...);
  };
}

void RunDetached(void (*entry)(void*), void* context) { entry(context); }

// Built on the first call, so lookups made while a scoped table is installed do not load rasapi32.
const TunnelSystem& ProductionInstance() {
  static const TunnelSystem system = ProductionTunnelSystem();
  return system;
}

// Null selects the production table. The pointer does not own its target.
std::atomic<const TunnelSystem*> g_current{nullptr};

}  // namespace

TunnelSystem ProductionTunnelSystem() {
  TunnelSystem system;
  system.RasGetEntryPropertiesW = BindRas<GetEntryPropertiesFn>("RasGetEntryPropertiesW");
  system.RasSetEntryPropertiesW = BindRas<SetEntryPropertiesFn>("RasSetEntryPropertiesW");
  system.RasEnumDevicesW = BindRas<EnumDevicesFn>("RasEnumDevicesW");
  system.RasDialW = BindRas<DialFn>("RasDialW");
  system.RasEnumConnectionsW = BindRas<EnumConnectionsFn>("RasEnumConnectionsW");
  system.RasGetConnectStatusW = BindRas<GetConnectStatusFn>("RasGetConnectStatusW");
  system.RasHangUpW = BindRas<HangUpFn>("RasHangUpW");
  system.RasGetErrorStringW = BindRas<GetErrorStringFn>("RasGetErrorStringW");
  system.RasConnectionNotificationW =
      BindRas<ConnectionNotificationFn>("RasConnectionNotificationW");

  system.GetSystemDirectoryW = ::GetSystemDirectoryW;
  system.CreatePipe = ::CreatePipe;
  system.SetHandleInformation = ::SetHandleInformation;
  system.CreateProcessW = ::CreateProcessW;
  system.WaitForSingleObject = ::WaitForSingleObject;
  system.GetExitCodeProcess = ::GetExitCodeProcess;
  system.ReadFile = ::ReadFile;
  system.PeekNamedPipe = ::PeekNamedPipe;
  system.CloseHandle = ::CloseHandle;
  system.GetLastError = ::GetLastError;
  system.CreateEventW = ::CreateEventW;
  system.RegisterWaitForSingleObject = ::RegisterWaitForSingleObject;
  system.UnregisterWaitEx = ::UnregisterWaitEx;
  system.MultiByteToWideChar = ::MultiByteToWideChar;
  system.PostMessageW = ::PostMessageW;

  system.SleepFor = [](std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
  };
  system.StartDetachedThread = [](void (*entry)(void*), void* context) {
    try {
      // The std::thread constructor throws when no thread can be started, and in that case `entry`
      // never runs.
      std::thread(RunDetached, entry, context).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  };
  return system;
}

const TunnelSystem& CurrentTunnelSystem() {
  // Pairs with the releasing exchange in the constructor below: a thread that sees the pointer
  // also sees the finished table behind it.
  const TunnelSystem* current = g_current.load(std::memory_order_acquire);
  return current != nullptr ? *current : ProductionInstance();
}

// Members are initialised in declaration order, so system_ is complete before the exchange
// publishes its address. Declaring previous_ first would expose an unbuilt table.
ScopedTunnelSystem::ScopedTunnelSystem(TunnelSystem system)
    : system_(std::move(system)),
      previous_(g_current.exchange(&system_, std::memory_order_acq_rel)) {}

ScopedTunnelSystem::~ScopedTunnelSystem() { g_current.store(previous_, std::memory_order_release); }

}  // namespace tavrin::tunnel
