#include "test_support.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "tunnel_channel.h"
#include "tunnel_events.h"

namespace tavrin::tunnel::testing {

using engine::EncodableValue;

// Each lambda holds a share of the reply, so it can be filled in after the caller has moved on.
// The answering thread's id is kept so that tests can check where the answer was given, and
// received is set after the other fields. An error puts its details into value, so value alone
// does not mean success.
std::unique_ptr<engine::MethodResult> ResultInto(std::shared_ptr<Reply> reply) {
  return std::make_unique<engine::MethodResultFunctions>(
      [reply](const EncodableValue& value) {
        reply->success = true;
        reply->value = value;
        reply->thread_id = GetCurrentThreadId();
        reply->received = true;
      },
      [reply](const std::string& code, const std::optional<std::string>& message,
              const EncodableValue& details) {
        reply->code = code;
        reply->message = message;
        reply->value = details;
        reply->thread_id = GetCurrentThreadId();
        reply->received = true;
      },
      [reply] {
        reply->not_implemented = true;
        reply->thread_id = GetCurrentThreadId();
        reply->received = true;
      });
}

// Returns without waiting, so the reply may still be blank; callers check received before reading
// the rest.
std::shared_ptr<Reply> Invoke(engine::BinaryMessenger& messenger, const std::string& channel,
                              const std::string& method, const EncodableValue& arguments) {
  auto reply = std::make_shared<Reply>();
  engine::MethodChannel(&messenger, channel).InvokeMethod(method, arguments, ResultInto(reply));
  return reply;
}

namespace {

constexpr const wchar_t* kWindowClass = L"TavrinTunnelTestWindow";
// The window procedure is static and has no object to store into, so messages are filed here by
// window handle. The mutex guards the map.
std::mutex g_unconsumed_mutex;
std::map<HWND, std::vector<UINT>> g_unconsumed;

}  // namespace

CompletionWindow::CompletionWindow() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = Procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  RegisterClassExW(&window_class);  // fails harmlessly when already registered
  // Messages reach the procedure while this call is still running, before window_ is assigned,
  // which is why the procedure works with the handle passed to it.
  window_ = CreateWindowExW(0, kWindowClass, L"tunnel test", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

CompletionWindow::~CompletionWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
  // Erased after the window is destroyed, since destroying it still sends messages to the
  // procedure. Windows can reuse handle values, and a later window must not inherit this list.
  std::lock_guard lock(g_unconsumed_mutex);
  g_unconsumed.erase(window_);
}

// A message is offered to the task completion handler first and then to the disconnect handler;
// one that takes it ends the processing. What neither takes is recorded if it lies at or above
// WM_USER, where application-defined messages start, and then gets the default treatment.
LRESULT CALLBACK CompletionWindow::Procedure(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
  if (HandleTunnelTaskCompletion(message, lparam)) return 0;
  if (HandleTunnelDisconnectNotice(message, lparam)) return 0;
  if (message >= WM_USER) {
    std::lock_guard lock(g_unconsumed_mutex);
    g_unconsumed[window].push_back(message);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Hands out a copy made under the lock, so the caller can examine it while more messages arrive.
std::vector<UINT> CompletionWindow::unconsumed() const {
  std::lock_guard lock(g_unconsumed_mutex);
  const auto found = g_unconsumed.find(window_);
  return found == g_unconsumed.end() ? std::vector<UINT>{} : found->second;
}

// Must run on the thread that created the window, as Windows delivers a window's messages to that
// thread. The condition is tested before the deadline, so one that already holds succeeds even
// with a limit of zero.
bool CompletionWindow::PumpUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Wakes on input or after 10 ms, so a condition changed by another thread without a message is
    // noticed too.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG message;
    // The queue is emptied each round because the wait above does not wake for messages that were
    // already there when it was last examined.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

FakeRas::~FakeRas() {
  if (notification_copy != nullptr) CloseHandle(notification_copy);
}

int FakeRas::count(const std::string& call) {
  std::lock_guard lock(mutex);
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// The value serves as an identity to compare and must not be passed to the real RAS functions.
HRASCONN MakeHandle(uintptr_t value) { return reinterpret_cast<HRASCONN>(value); }

namespace {

// Taking the array by reference lets the compiler supply its size. Text that is too long is cut to
// leave room for the terminator: in an array of 17 units at most 16 are copied.
template <size_t units>
void Fill(WCHAR (&target)[units], const std::wstring& text) {
  const size_t count = std::min(text.size(), units - 1);
  std::copy_n(text.data(), count, target);
  target[count] = L'\0';
}

}  // namespace

// Starts from the production table and overrides the RAS calls and the sleep, so process
// functions, for one, remain real unless a test replaces them. The lambdas refer to the fake,
// which must outlive the returned system.
TunnelSystem FakeSystem(FakeRas& fake) {
  TunnelSystem system = ProductionTunnelSystem();

  system.RasEnumConnectionsW = [&fake](RASCONNW* list, DWORD* bytes, DWORD* count) -> DWORD {
    std::lock_guard lock(fake.mutex);
    fake.calls.push_back("RasEnumConnectionsW");
    const DWORD offered = *bytes / sizeof(RASCONNW);
    // True from the second enumeration on, which lets a test have the first call ask for a larger
    // buffer and the retry fail.
    const bool enlarged = !fake.enum_connection_buffer_counts.empty();
    fake.enum_connection_buffer_counts.push_back(offered);
    for (DWORD i = 0; i < offered; ++i) {
      // Each offered element must have its size filled in, not just the first; a miss is noted for
      // the test rather than returned as an error.
      if (list[i].dwSize != sizeof(RASCONNW)) fake.enum_entries_sized = false;
    }
    if (fake.enum_connections_error != 0) return fake.enum_connections_error;
    if (enlarged && fake.second_enum_connections_error != 0) {
      return fake.second_enum_connections_error;
    }
    const DWORD needed = static_cast<DWORD>(fake.connections.size() * sizeof(RASCONNW));
    // With two connections and room for one, the caller is told the size for two and gets no
    // entries.
    if (*bytes < needed) {
      *bytes = needed;
      *count = 0;
      return ERROR_BUFFER_TOO_SMALL;
    }
    for (size_t i = 0; i < fake.connections.size(); ++i) {
      list[i].hrasconn = fake.connections[i].handle;
      Fill(list[i].szEntryName, fake.connections[i].entry_name);
      Fill(list[i].szDeviceType, L"vpn");
    }
    *bytes = needed;
    *count = static_cast<DWORD>(fake.connections.size());
    // A hung-up connection lingers for a few polls, as it does on Windows.
    if (fake.listed_after_hang_up > 0 && !fake.hung_up.empty()) {
      // The list was filled before this step, so the poll that reaches zero still shows the
      // connection. With a count of 2, two polls after the hang-up list it and the third does not.
      if (--fake.listed_after_hang_up == 0) {
        std::erase_if(fake.connections,
                      [&](const FakeConnection& c) { return c.handle == fake.hung_up.back(); });
      }
    }
    return 0;
  };

  system.RasGetConnectStatusW = [&fake](HRASCONN handle, RASCONNSTATUSW* status) -> DWORD {
    std::lock_guard lock(fake.mutex);
    fake.calls.push_back("RasGetConnectStatusW");
    if (status->dwSize != sizeof(RASCONNSTATUSW)) return 632;  // ERROR_INVALID_SIZE
    if (fake.status_error != 0) return fake.status_error;
    // A scripted dial status takes precedence over the connection list, so a dialled handle can
    // report a state other than connected.
    if (fake.dial_status_set && handle == fake.dial_handle) {
      const DWORD size = status->dwSize;
      *status = fake.dial_status;
      // Copying the whole structure overwrites the size set by the caller, so it is put back.
      status->dwSize = size;
      return 0;
    }
    for (const auto& connection : fake.connections) {
      if (connection.handle == handle) {
        status->rasconnstate = connection.state;
        status->dwError = connection.error;
        return 0;
      }
    }
    return 6;  // ERROR_INVALID_HANDLE
  };

  system.RasHangUpW = [&fake](HRASCONN handle) -> DWORD {
    std::lock_guard lock(fake.mutex);
    fake.calls.push_back("RasHangUpW");
    if (fake.hang_up_error != 0) return fake.hang_up_error;
    fake.hung_up.push_back(handle);
    // Without a lingering count the connection disappears at once; otherwise the enumeration
    // removes it later.
    if (fake.listed_after_hang_up == 0) {
      std::erase_if(fake.connections, [&](const FakeConnection& c) { return c.handle == handle; });
    }
    return 0;
  };

  system.RasGetEntryPropertiesW = [&fake](LPCWSTR phonebook, LPCWSTR entry, RASENTRYW* info,
                                          DWORD* size, BYTE* device_info,
                                          DWORD* device_info_size) -> DWORD {
    std::lock_guard lock(fake.mutex);
    fake.calls.push_back("RasGetEntryPropertiesW");
    // Arguments are checked before any scripted error, so a wrong call is refused as such even in
    // a test that expects a failure.
    if (phonebook != nullptr || device_info != nullptr || *device_info_size != 0) return 87;
    if (info->dwSize != sizeof(RASENTRYW) || *size != sizeof(RASENTRYW)) return 632;
    if (std::wcscmp(entry, L"Tavrin VPN {4D4B84D7-8A23-485E-8EB8-7EBEECF63D9A}") != 0) return 87;
    if (fake.get_entry_error != 0) return fake.get_entry_error;
    if (!fake.existing_entry) return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    *info = *fake.existing_entry;
    return 0;
  };

  system.RasSetEntryPropertiesW = [&fake](LPCWSTR phonebook, LPCWSTR entry, RASENTRYW* info,
                                          DWORD size, BYTE* device_info,
                                          DWORD device_info_size) -> DWORD {
    std::lock_guard lock(fake.mutex);
    fake.calls.push_back("RasSetEntryPropertiesW");
    if (phonebook != nullptr || device_info != nullptr || device_info_size != 0) return 87;
    if (size != sizeof(RASENTRYW)) return 632;
    if (std::wcscmp(entry, L"Tavrin VPN {4D4B84D7-8A23-485E-8EB8-7EBEECF63D9A}") != 0) return 87;
    if (fake.set_entry_error != 0) return fake.set_entry_error;
    // Only accepted writes are recorded, and existing_entry is not updated, so a later read still
    // returns what the test put there.
    fake.written_entries.push_back(*info);
    return 0;
  };

  system.RasEnumDevicesW = [&fake](RASDEVINFOW* devices, DWORD* bytes, DWORD* count) -> DWORD {
    std::lock_guard lock(fake.mutex);
    fake.calls.push_back("RasEnumDevicesW");
    const DWORD needed = static_cast<DWORD>(fake.devices.size() * sizeof(RASDEVINFOW));
    // A null list is a size query: byte size and count must come in as zero, and the needed size
    // goes out. Its result can be scripted apart from that of the call that fetches the devices.
    if (devices == nullptr) {
      if (*bytes != 0 || *count != 0) return 87;
      *bytes = needed;
      return fake.size_query_result.value_or(ERROR_BUFFER_TOO_SMALL);
    }
    if (fake.enum_devices_error != 0) return fake.enum_devices_error;
    if (*bytes < needed) return ERROR_BUFFER_TOO_SMALL;
    for (size_t i = 0; i < fake.devices.size(); ++i) {
      if (devices[i].dwSize != sizeof(RASDEVINFOW)) return 632;
      Fill(devices[i].szDeviceType, fake.devices[i].type);
      Fill(devices[i].szDeviceName, fake.devices[i].name);
    }
    *bytes = needed;
    *count = static_cast<DWORD>(fake.devices.size());
    return 0;
  };

  system.RasDialW = [&fake](RASDIALEXTENSIONS* extensions, LPCWSTR phonebook,
                            RASDIALPARAMSW* params, DWORD notifier_type, void* notifier,
                            HRASCONN* connection) -> DWORD {
    std::lock_guard lock(fake.mutex);
    fake.calls.push_back("RasDialW");
    // Copies are taken because the structures belong to the caller and may be gone or wiped when
    // the test looks at them.
    fake.dialled_params = *params;
    fake.dialled_extensions = *extensions;
    fake.dial_phonebook_null = phonebook == nullptr;
    fake.dial_notifier_type = notifier_type;
    fake.dial_notifier_null = notifier == nullptr;
    // The caller must clear the handle first. It is then filled in even when the dial is scripted
    // to fail, as RasDial can return a handle along with an error, and that handle still has to be
    // hung up.
    if (*connection != nullptr) return 87;
    *connection = fake.dial_handle;
    if (fake.dial_result == 0 && fake.dial_handle != nullptr) {
      fake.connections.push_back({fake.dial_handle, params->szEntryName, RASCS_Connected, 0});
    }
    return fake.dial_result;
  };

  system.RasGetErrorStringW = [&fake](UINT code, LPWSTR buffer, DWORD units) -> DWORD {
    std::lock_guard lock(fake.mutex);
    fake.calls.push_back("RasGetErrorStringW");
    fake.last_error_text_units = units;
    const auto found = fake.error_texts.find(code);
    if (found == fake.error_texts.end()) return 87;
    // The terminator counts as well: a text of 5 characters needs a buffer of 6.
    if (found->second.size() + 1 > units) return 603;
    std::copy(found->second.begin(), found->second.end(), buffer);
    buffer[found->second.size()] = L'\0';
    return 0;
  };

  system.RasConnectionNotificationW = [&fake](HRASCONN connection, HANDLE event,
                                              DWORD flags) -> DWORD {
    std::lock_guard lock(fake.mutex);
    fake.calls.push_back("RasConnectionNotificationW");
    if (fake.notification_error != 0) return fake.notification_error;
    fake.notified_event = event;
    fake.notified_connection = connection;
    fake.notification_flags = flags;
    // One duplicate is kept at a time. It refers to the same event, so a test can signal it even
    // after the code under test has closed its own handle. Clearing the field after closing keeps
    // the destructor from closing the old handle twice.
    if (fake.notification_copy != nullptr) CloseHandle(fake.notification_copy);
    fake.notification_copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &fake.notification_copy,
                         0, FALSE, DUPLICATE_SAME_ACCESS)) {
      return GetLastError();
    }
    return 0;
  };

  // Returns at once, so loops that pause between polls take no real time in tests.
  system.SleepFor = [](std::chrono::milliseconds) {};
  return system;
}

// Makes starting a script succeed without a process. The events are manual-reset and already
// signalled, so repeated waits all return at once, and the reported exit code is 0.
void StubSuccessfulScript(TunnelSystem& system) {
  system.CreateProcessW = [](LPCWSTR, LPWSTR, SECURITY_ATTRIBUTES*, SECURITY_ATTRIBUTES*, BOOL,
                             DWORD, void*, LPCWSTR, STARTUPINFOW*,
                             PROCESS_INFORMATION* process) -> BOOL {
    // Signalled events stand in for the process and thread handles, so waiting and closing are
    // real calls on real handles.
    process->hProcess = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    process->hThread = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    return TRUE;
  };
  system.GetExitCodeProcess = [](HANDLE, DWORD* code) -> BOOL {
    *code = 0;
    return TRUE;
  };
}

// Only builds the path and creates nothing; the same name gives the same path throughout one
// process.
std::wstring TempPath(const std::wstring& name) {
  WCHAR folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder) + L"tavrin_" + std::to_wstring(GetCurrentProcessId()) + L"_" + name;
}

// A missing file, an empty one, and one that another program holds open without sharing all give
// an empty string, so the result cannot tell them apart.
std::string ReadFileBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char chunk[4096];
  DWORD read = 0;
  while (ReadFile(file, chunk, sizeof(chunk), &read, nullptr) && read > 0)
    bytes.append(chunk, read);
  CloseHandle(file);
  return bytes;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// Expects fake_powershell.exe beside the test executable and copies it over any powershell.exe in
// the system directory, for everything that uses that directory. Returns false if the copy fails.
bool InstallFakePowerShell() {
  WCHAR module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring source(module);
  source = source.substr(0, source.find_last_of(L"\\/") + 1) + L"fake_powershell.exe";

  WCHAR system_directory[MAX_PATH] = {};
  GetSystemDirectoryW(system_directory, MAX_PATH);
  std::wstring target = system_directory;
  target += L"\\WindowsPowerShell";
  // CreateDirectoryW makes one level at a time, hence two calls. Their results are ignored because
  // the folders may already exist; if one is really absent, the copy fails.
  CreateDirectoryW(target.c_str(), nullptr);
  target += L"\\v1.0";
  CreateDirectoryW(target.c_str(), nullptr);
  target += L"\\powershell.exe";
  return CopyFileW(source.c_str(), target.c_str(), FALSE) != 0;
}

std::string Repeat(char unit, size_t units) { return std::string(units, unit); }

}  // namespace tavrin::tunnel::testing
