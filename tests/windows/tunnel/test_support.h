// Fakes and helpers shared by the tunnel plugin tests: the Windows plugin tests' in-process
// messenger and replies, a fake RAS behind the function table, a real window that receives
// completions, and the fake PowerShell.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "channel_support.h"
#include "ras_types.h"
#include "tavrin/engine/binary_messenger.h"
#include "tavrin/engine/encodable_value.h"
#include "tavrin/engine/method_channel.h"
#include "tunnel_system.h"

namespace tavrin::tunnel::testing {

// The Windows plugin tests' synchronous in-process messenger.
using plugins::testing::TestMessenger;

// What the caller of a method call heard back (an error's details in `value`), and on which
// thread.
struct Reply : plugins::testing::Reply {
  DWORD thread_id = 0;
};

// A method result that reports into `reply`, from whichever thread answers it.
std::unique_ptr<engine::MethodResult> ResultInto(std::shared_ptr<Reply> reply);

// Invokes `method` on the channel of `messenger`; the returned reply fills in when it arrives.
std::shared_ptr<Reply> Invoke(engine::BinaryMessenger& messenger, const std::string& channel,
                              const std::string& method, const engine::EncodableValue& arguments);

// A hidden top-level window whose procedure hands every message to HandleTunnelTaskCompletion and
// HandleTunnelDisconnectNotice first, the way the host window does.
class CompletionWindow {
 public:
  CompletionWindow();
  ~CompletionWindow();
  HWND handle() const { return window_; }

  // Dispatches this thread's messages until `done` holds or `limit` passes; returns `done()`.
  bool PumpUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(20));

  // Messages that HandleTunnelTaskCompletion did not consume and reached default processing.
  std::vector<UINT> unconsumed() const;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  HWND window_ = nullptr;
};

// One active RAS connection as the fake reports it.
struct FakeConnection {
  HRASCONN handle;
  std::wstring entry_name;
  DWORD state = RASCS_Connected;
  DWORD error = 0;
};

struct FakeDevice {
  std::wstring type;
  std::wstring name;
};

// A scripted RAS. Every entry point records its call under `calls` (by function name).
struct FakeRas {
  std::mutex mutex;
  std::vector<std::string> calls;

  // RasEnumConnectionsW / RasGetConnectStatusW / RasHangUpW
  std::vector<FakeConnection> connections;
  DWORD enum_connections_error = 0;                  // returned by every enumeration when not 0
  DWORD second_enum_connections_error = 0;           // returned by an enlarged (second) enumeration
  std::vector<DWORD> enum_connection_buffer_counts;  // entries offered to each enumeration
  bool enum_entries_sized = true;                    // every offered entry carried dwSize 1388
  DWORD status_error = 0;
  std::vector<HRASCONN> hung_up;
  DWORD hang_up_error = 0;
  // After a successful hang-up, the connection is still listed by this many enumerations.
  int listed_after_hang_up = 0;

  // RasGetEntryPropertiesW / RasSetEntryPropertiesW
  std::optional<RASENTRYW> existing_entry;  // none: 623
  DWORD get_entry_error = 0;
  DWORD set_entry_error = 0;
  std::vector<RASENTRYW> written_entries;

  // RasEnumDevicesW
  std::vector<FakeDevice> devices;
  std::optional<DWORD> size_query_result;  // overrides the usual 603 of the size query
  DWORD enum_devices_error = 0;

  // RasDialW
  DWORD dial_result = 0;
  HRASCONN dial_handle = nullptr;
  RASDIALPARAMSW dialled_params{};  // a copy taken during the call
  RASDIALEXTENSIONS dialled_extensions{};
  bool dial_phonebook_null = false;
  DWORD dial_notifier_type = 99;
  bool dial_notifier_null = false;
  RASCONNSTATUSW dial_status{};  // what a status query of dial_handle reports
  bool dial_status_set = false;

  // RasGetErrorStringW: text per code; other codes fail.
  std::map<UINT, std::wstring> error_texts;
  DWORD last_error_text_units = 0;

  // RasConnectionNotificationW. Like RAS, the fake keeps a copy of the event it was given, which
  // the test signals for a disconnection; it stays usable after the plugin closed its own.
  DWORD notification_error = 0;
  HANDLE notified_event = nullptr;  // the handle the plugin passed
  HANDLE notification_copy = nullptr;
  HRASCONN notified_connection = nullptr;
  DWORD notification_flags = 0;

  FakeRas() = default;
  FakeRas(const FakeRas&) = delete;
  FakeRas& operator=(const FakeRas&) = delete;
  ~FakeRas();

  int count(const std::string& call);
};

// The production table with the RAS entries bound to `fake`, and sleeps that return at once.
TunnelSystem FakeSystem(FakeRas& fake);

// Replaces process creation so the EAP script "runs" and exits with 0 without starting a child.
void StubSuccessfulScript(TunnelSystem& system);

HRASCONN MakeHandle(uintptr_t value);

// Copies the fake PowerShell next to this test executable into
// <system directory>\WindowsPowerShell\v1.0\powershell.exe. Returns false when it cannot.
bool InstallFakePowerShell();

// A file path in the temporary folder, unique to this process and `name`.
std::wstring TempPath(const std::wstring& name);
std::string ReadFileBytes(const std::wstring& path);
void WriteFileBytes(const std::wstring& path, const std::string& bytes);

// A string of `units` copies of `unit`, in UTF-8.
std::string Repeat(char unit, size_t units);

}  // namespace tavrin::tunnel::testing
