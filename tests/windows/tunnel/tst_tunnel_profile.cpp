// The phone-book entry against a fake RAS, and the EAP script step against a real child process
// (the fake PowerShell placed where the plugin starts PowerShell from).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <thread>

#include "test_support.h"
#include "tunnel_common.h"
#include "tunnel_profile.h"
#include "tunnel_text.h"

namespace tavrin::tunnel {
namespace {

using testing::FakeRas;
using testing::FakeSystem;

// The script exactly as PowerShell must receive it (kept apart from the production copy).
constexpr const wchar_t* kExpectedScript =
    L"$ErrorActionPreference='Stop'; $ProgressPreference='SilentlyContinue'; try { "
    L"$eap=New-EapConfiguration -UseWinlogonCredential:$false; "
    L"$name='Tavrin VPN {4D4B84D7-8A23-485E-8EB8-7EBEECF63D9A}'; "
    L"$local=Get-VpnConnection -Name $name -ErrorAction SilentlyContinue; "
    L"$global=Get-VpnConnection -Name $name -AllUserConnection -ErrorAction SilentlyContinue; "
    L"if ($local -and $global) { throw 'Tavrin VPN exists in both user and global phone books.' }; "
    L"if (-not $local -and -not $global) { throw 'Tavrin VPN was not found in either Windows VPN "
    L"phone book.' }; $allUsers=[bool]$global; "
    L"Set-VpnConnection -Name 'Tavrin VPN {4D4B84D7-8A23-485E-8EB8-7EBEECF63D9A}' "
    L"-AllUserConnection:$allUsers -AuthenticationMethod Eap -EapConfigXmlStream "
    L"$eap.EapConfigXmlStream -RememberCredential $false -SplitTunneling $false -Force; exit 0 } "
    L"catch { $message=$_.Exception.Message; if ($message.Length -gt 400) { "
    L"$message=$message.Substring(0,400) }; $bytes=[Text.Encoding]::UTF8.GetBytes($message); "
    L"$stderr=[Console]::OpenStandardError(); $stderr.Write($bytes,0,$bytes.Length); exit 1 }";

// The child gets a copy of this process's environment, and these variables steer the fake
// PowerShell through it. TearDown clears the ones listed here, so a new variable has to be added
// or its value carries over into later tests.
constexpr const wchar_t* kVariables[] = {
    L"TAVRIN_FAKE_PS_COMMAND_FILE", L"TAVRIN_FAKE_PS_PID_FILE", L"TAVRIN_FAKE_PS_OUTPUT_FILE",
    L"TAVRIN_FAKE_PS_DELAY_MS",     L"TAVRIN_FAKE_PS_EXIT",     L"TAVRIN_FAKE_PS_PROBE_HANDLE",
    L"TAVRIN_FAKE_PS_PROBE_FILE"};

// Runs the profile code against a fake RAS but with real pipes and a real child process. The
// system functions are wrapped so that the handles the step makes are counted, and TearDown fails
// the test if one is left open or closed twice.
class ProfileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(testing::InstallFakePowerShell()); }

  ProfileTest() : scoped_(MakeSystem()) {}

  // TrackHandles has to come after FakeSystem, because it wraps the functions it finds already in
  // place.
  TunnelSystem MakeSystem() {
    fake_.devices = {{L"vpn", L"WAN Miniport (IKEv2)"}};
    TunnelSystem system = FakeSystem(fake_);
    TrackHandles(system);
    return system;
  }

  // Records every handle the step creates and closes, to show none is leaked or closed twice.
  void TrackHandles(TunnelSystem& system) {
    // The capture copies the current function before the assignment replaces it, so the wrapper
    // calls the earlier one and not itself.
    system.CreatePipe = [this, real = system.CreatePipe](HANDLE* read, HANDLE* write,
                                                         SECURITY_ATTRIBUTES* attributes,
                                                         DWORD size) -> BOOL {
      // 24 is the size of SECURITY_ATTRIBUTES in a 64-bit build. The pipe has to be created
      // inheritable, or the child could not write to it; the read end is then made private through
      // SetHandleInformation.
      pipe_inheritable_ = attributes != nullptr && attributes->nLength == 24 &&
                          attributes->bInheritHandle && !attributes->lpSecurityDescriptor;
      const BOOL created = real(read, write, attributes, size);
      // A failed call made no handles, so only a successful one is counted.
      if (created) Opened({*read, *write});
      return created;
    };
    system.CreateProcessW = [this, real = system.CreateProcessW](
                                LPCWSTR application, LPWSTR command, SECURITY_ATTRIBUTES* process,
                                SECURITY_ATTRIBUTES* thread, BOOL inherit, DWORD flags,
                                void* environment, LPCWSTR directory, STARTUPINFOW* startup,
                                PROCESS_INFORMATION* information) -> BOOL {
      // The extended form: it carries the list of the only handles the child inherits.
      const auto* extended = reinterpret_cast<const STARTUPINFOEXW*>(startup);
      // Inheritance has to be on for the handle list to work, and the list then narrows it to the
      // handles named there. Standard output and standard error share one handle, so both reach
      // the same pipe. The null application leaves the program to the command line, and the null
      // environment passes on this process's variables, which the fake PowerShell depends on.
      started_with_ = startup->cb == sizeof(STARTUPINFOEXW) &&
                      extended->lpAttributeList != nullptr &&
                      startup->dwFlags == STARTF_USESTDHANDLES && startup->hStdInput == nullptr &&
                      startup->hStdOutput == startup->hStdError && inherit &&
                      flags == (CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT) &&
                      application == nullptr && environment == nullptr && directory == nullptr;
      const BOOL created = real(application, command, process, thread, inherit, flags, environment,
                                directory, startup, information);
      // CreateProcessW hands over a process and a thread handle, and the step has to close both. A
      // full run therefore makes four handles, two for the pipe and two for the child.
      if (created) Opened({information->hProcess, information->hThread});
      return created;
    };
    // Windows can give a closed handle's value to a new handle. Each close therefore removes one
    // entry, and the same value is tracked afresh when it is opened again. A close with no
    // matching entry counts as stray.
    system.CloseHandle = [this, real = system.CloseHandle](HANDLE handle) -> BOOL {
      const auto found = std::find(live_.begin(), live_.end(), handle);
      if (found == live_.end()) {
        ++stray_closes_;
      } else {
        live_.erase(found);
      }
      return real(handle);
    };
  }

  // opened_ only grows while live_ shrinks with each close. The total tells a test how far the
  // step got: 0 means no pipe, 2 a pipe but no child, 4 a started child.
  void Opened(std::initializer_list<HANDLE> handles) {
    opened_ += handles.size();
    live_.insert(live_.end(), handles);
  }

  // Running the handle checks here covers the failure and timeout tests as well, without a line in
  // each of them.
  void TearDown() override {
    EXPECT_TRUE(live_.empty()) << live_.size() << " handles left open";
    EXPECT_EQ(stray_closes_, 0) << "handles closed twice or never opened";
    for (const wchar_t* variable : kVariables) SetEnvironmentVariableW(variable, nullptr);
    for (const auto& file : files_) DeleteFileW(file.c_str());
  }

  // The next fake PowerShell writes `output` to standard error and exits with `exit_code`.
  void ScriptWill(DWORD exit_code, const std::string& output = {}, DWORD delay_ms = 0) {
    // The exit code is set on each call, but output and delay only when they are given. Values
    // from an earlier call in the same test therefore stay until TearDown, so a test that scripts
    // twice has to put the silent run first.
    SetEnvironmentVariableW(L"TAVRIN_FAKE_PS_EXIT", std::to_wstring(exit_code).c_str());
    if (!output.empty()) {
      const std::wstring path = File(L"output.bin");
      testing::WriteFileBytes(path, output);
      SetEnvironmentVariableW(L"TAVRIN_FAKE_PS_OUTPUT_FILE", path.c_str());
    }
    if (delay_ms != 0) {
      SetEnvironmentVariableW(L"TAVRIN_FAKE_PS_DELAY_MS", std::to_wstring(delay_ms).c_str());
    }
  }

  // Removes any leftover from an earlier run, so content found there later was written by this
  // test. The path is also kept for TearDown to delete. The result is a copy, so it stays valid
  // when files_ grows.
  std::wstring File(const std::wstring& name) {
    files_.push_back(testing::TempPath(name));
    DeleteFileW(files_.back().c_str());
    return files_.back();
  }

  // The script step as EnsureTunnelProfile enters it.
  uint32_t RunScriptStep() {
    // The step starts under this name and changes to "profile/configure-eap" only when the child
    // is about to start. Tests use the difference to tell a failed preparation from a failed
    // script.
    CurrentTunnelStep() = "profile/write";
    return ConfigureProfileEap();
  }

  FakeRas fake_;
  size_t opened_ = 0;  // handles made by the step
  std::vector<HANDLE> live_;
  int stray_closes_ = 0;
  std::vector<std::wstring> files_;
  bool pipe_inheritable_ = false;
  bool started_with_ = false;
  // Declared last so that it is destroyed first, while the fake and the handle records that its
  // functions use still exist.
  ScopedTunnelSystem scoped_;
};

// Builds an entry with leftovers in the options and the DNS suffix. Both must be gone after a
// rewrite, which shows that the entry is replaced and not merged.
RASENTRYW ExistingEntry(DWORD strategy) {
  RASENTRYW entry{};
  entry.dwSize = sizeof(RASENTRYW);
  entry.dwVpnStrategy = strategy;
  entry.dwfOptions = 0xFFFF;  // whatever someone left there is replaced
  std::wcscpy(entry.szDnsSuffix, L"corp.example");
  return entry;
}

// --- the entry -------------------------------------------------------------------------------

TEST_F(ProfileTest, MissingEntryIsCreatedWithExactlyTheTunnelFields) {
  // The modem and the SSTP device have to be skipped, and of the two devices that name IKEv2 the
  // first is taken.
  fake_.devices = {{L"modem", L"Standard Modem"},
                   {L"vpn", L"WAN Miniport (SSTP)"},
                   {L"vpn", L"WAN Miniport (IKEv2)"},
                   {L"vpn", L"Second IKEv2 Miniport"}};
  ScriptWill(0);
  EXPECT_EQ(EnsureTunnelProfile(L"vpn1.example.net"), 0u);
  EXPECT_EQ(CurrentTunnelStep(), "profile/configure-eap");

  ASSERT_EQ(fake_.written_entries.size(), 1u);
  RASENTRYW expected;
  // memset also clears padding bytes, which the memcmp below compares along with the fields.
  std::memset(&expected, 0, sizeof(expected));
  // The expected fields are plain numbers, so the test does not repeat the production expressions
  // and notices a change in any of them.
  expected.dwSize = 6724;
  expected.dwfOptions = 0x20010;
  expected.dwfOptions2 = 0x2000;
  expected.dwfNetProtocols = 0x0C;
  expected.dwFramingProtocol = 1;
  expected.dwVpnStrategy = 7;
  expected.dwCustomAuthKey = 26;
  std::wcscpy(expected.szDeviceType, L"vpn");
  std::wcscpy(expected.szDeviceName, L"WAN Miniport (IKEv2)");
  std::wcscpy(expected.szLocalPhoneNumber, L"vpn1.example.net");
  EXPECT_EQ(std::memcmp(&fake_.written_entries[0], &expected, sizeof(expected)), 0);

  // The order matters: the entry is read first, the devices are asked for twice (once for the
  // size, once for the list), and the entry is written only when a device has been found.
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"RasGetEntryPropertiesW", "RasEnumDevicesW",
                                                   "RasEnumDevicesW", "RasSetEntryPropertiesW"}));
  EXPECT_TRUE(pipe_inheritable_);
  EXPECT_TRUE(started_with_);
}

// The strategy already stored in the entry, with the result and step text expected for it.
struct StrategyCase {
  const char* name;
  DWORD strategy;
  uint32_t result;
  const char* step;
};

class StrategyTest : public ProfileTest, public ::testing::WithParamInterface<StrategyCase> {};

TEST_P(StrategyTest, OnlyIkev2EntriesAreRewritten) {
  // An existing entry takes the other path: its strategy decides whether it may be overwritten.
  fake_.existing_entry = ExistingEntry(GetParam().strategy);
  ScriptWill(0);
  EXPECT_EQ(EnsureTunnelProfile(L"vpn.example"), GetParam().result);
  EXPECT_EQ(CurrentTunnelStep(), GetParam().step);
  if (GetParam().result == 0) {
    ASSERT_EQ(fake_.written_entries.size(), 1u);
    // An entry with strategy 8 is accepted too, but it is written back as 7.
    EXPECT_EQ(fake_.written_entries[0].dwVpnStrategy, 7u);
    EXPECT_EQ(fake_.written_entries[0].dwfOptions, 0x20010u);
    EXPECT_EQ(fake_.written_entries[0].szDnsSuffix[0], L'\0');
  } else {
    // The refusal comes straight after the read, so neither the device list nor the entry is
    // touched.
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"RasGetEntryPropertiesW"}))
        << "left unchanged";
  }
}

// Strategies 7 and 8 pass, and the others end with 13 (ERROR_INVALID_DATA) and the number in the
// step text. The large value shows that it is printed unsigned; as a signed number it would read
// -294967296.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrategyTest,
    ::testing::Values(StrategyCase{"Ikev2Only", 7, 0, "profile/configure-eap"},
                      StrategyCase{"Ikev2First", 8, 0, "profile/configure-eap"},
                      StrategyCase{"Default", 0, 13, "profile/strategy=0"},
                      StrategyCase{"SstpOnly", 5, 13, "profile/strategy=5"},
                      StrategyCase{"Large", 4000000000u, 13, "profile/strategy=4000000000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileTest, ReadFailureOtherThanNoEntryIsReturned) {
  // Only a missing entry leads on to creating one. Any other read error, here 87, is returned
  // before the devices are listed.
  fake_.get_entry_error = 87;
  EXPECT_EQ(EnsureTunnelProfile(L"vpn.example"), 87u);
  EXPECT_EQ(CurrentTunnelStep(), "profile/read");
  EXPECT_EQ(fake_.count("RasEnumDevicesW"), 0);
}

TEST_F(ProfileTest, DeviceListingOutcomes) {
  // A size query that reports success ends the operation successfully, writing nothing.
  fake_.size_query_result = 0;
  EXPECT_EQ(EnsureTunnelProfile(L"vpn.example"), 0u);
  EXPECT_EQ(CurrentTunnelStep(), "profile/list-devices");
  EXPECT_EQ(fake_.count("RasEnumDevicesW"), 1);

  // The size query normally answers that the buffer is too small. Any other error is returned as
  // it is.
  fake_.size_query_result = 632;
  EXPECT_EQ(EnsureTunnelProfile(L"vpn.example"), 632u);

  // Clearing the override gives the size query its normal answer again, so 610 comes from the
  // listing itself.
  fake_.size_query_result.reset();
  fake_.enum_devices_error = 610;
  EXPECT_EQ(EnsureTunnelProfile(L"vpn.example"), 610u);
  EXPECT_EQ(CurrentTunnelStep(), "profile/list-devices");
  EXPECT_TRUE(fake_.written_entries.empty());
  // This covers all three calls above: none of them wrote an entry, so none made a pipe.
  EXPECT_EQ(opened_, 0u) << "no script without an entry";
}

TEST_F(ProfileTest, NoIkev2DeviceIsNotSupportedBeforeAnyWrite) {
  // Type and name are compared case-sensitively.
  fake_.devices = {{L"VPN", L"WAN Miniport (IKEv2)"},
                   {L"vpn", L"WAN Miniport (ikev2)"},
                   {L"vpn", L"WAN Miniport (L2TP)"},
                   {L"PPPoE", L"WAN Miniport IKEv2"}};
  // Each of the four devices misses in one way, by the case of the type, the case of the name, the
  // protocol or the type itself, so 50 (ERROR_NOT_SUPPORTED) comes back.
  EXPECT_EQ(EnsureTunnelProfile(L"vpn.example"), 50u);
  EXPECT_EQ(CurrentTunnelStep(), "profile/list-devices");
  EXPECT_EQ(fake_.count("RasSetEntryPropertiesW"), 0);
}

TEST_F(ProfileTest, WriteFailureIsReturnedWithoutRunningTheScript) {
  fake_.set_entry_error = 5;
  EXPECT_EQ(EnsureTunnelProfile(L"vpn.example"), 5u);
  EXPECT_EQ(CurrentTunnelStep(), "profile/write");
  // No pipe was made, so the script was not started for an entry that could not be written.
  EXPECT_EQ(opened_, 0u);
}

// --- the script ------------------------------------------------------------------------------

TEST_F(ProfileTest, ChildReceivesTheExactCommandLine) {
  const std::wstring command_file = File(L"command.bin");
  SetEnvironmentVariableW(L"TAVRIN_FAKE_PS_COMMAND_FILE", command_file.c_str());
  ScriptWill(0);
  ASSERT_EQ(RunScriptStep(), 0u);

  WCHAR directory[MAX_PATH] = {};
  GetSystemDirectoryW(directory, MAX_PATH);
  const std::wstring expected = L"\"" + std::wstring(directory) +
                                L"\\WindowsPowerShell\\v1.0\\powershell.exe\" -NoProfile "
                                L"-NonInteractive -Command \"" +
                                kExpectedScript + L"\"";
  const std::string bytes = testing::ReadFileBytes(command_file);
  // The file holds the command line as raw UTF-16 bytes, so the byte count is halved to get the
  // characters.
  const std::wstring received(reinterpret_cast<const wchar_t*>(bytes.data()),
                              bytes.size() / sizeof(wchar_t));
  EXPECT_EQ(received, expected);
  // The function that builds the line must agree with what the child received for the same
  // directory.
  EXPECT_EQ(TunnelEapScriptCommandLine(directory), expected);
  // The script is passed between double quotes, so a double quote inside it would end the -Command
  // argument early.
  EXPECT_EQ(std::wstring(kTunnelEapScript).find(L'"'), std::wstring::npos);
}

TEST_F(ProfileTest, ExitZeroIsSuccessWhateverTheScriptWrote) {
  // Exit code 0 alone decides. The output is not added to the step text, so a warning does not
  // look like a failure.
  ScriptWill(0, "WARNING: something noisy\r\n");
  EXPECT_EQ(RunScriptStep(), 0u);
  EXPECT_EQ(CurrentTunnelStep(), "profile/configure-eap");
}

TEST_F(ProfileTest, NonZeroExitCarriesTheCleanedMessage) {
  // 3 blanks, 24 units of text with a line break and a tab, then filler to 500 characters.
  const std::string message = "  \tBad thing\r\nhappened\there" + std::string(473, 'x');
  // Guards the sum 3 + 24 + 473 that the expected text below rests on. In that text the carriage
  // return and the line feed each become a space, which gives the two spaces after "Bad thing".
  ASSERT_EQ(message.size(), 500u);
  ScriptWill(1, message);
  EXPECT_EQ(RunScriptStep(), 1610u);
  // 400 units are kept before the leading blanks are trimmed: 400 - 3 - 24 = 373 fillers.
  EXPECT_EQ(CurrentTunnelStep(),
            "profile/configure-eap; powershell-exit=1; powershell=Bad thing  happened here" +
                std::string(373, 'x'));
}

TEST_F(ProfileTest, NonZeroExitWithoutUsableOutputCarriesOnlyTheCode) {
  ScriptWill(1);
  EXPECT_EQ(RunScriptStep(), 1610u);
  EXPECT_EQ(CurrentTunnelStep(), "profile/configure-eap; powershell-exit=1");

  // Nothing is left of this output after cleaning, so the "powershell=" part is omitted and not
  // written empty. The largest exit code shows that it is printed unsigned.
  ScriptWill(4294967295u, " \r\n\t \x01 ");
  EXPECT_EQ(RunScriptStep(), 1610u);
  EXPECT_EQ(CurrentTunnelStep(), "profile/configure-eap; powershell-exit=4294967295");
}

TEST_F(ProfileTest, OutputInTheOemCodePageIsStillReadable) {
  // 0x82 0x8A is not UTF-8; in the usual OEM code pages it is a pair of letters.
  const std::map<UINT, std::string> letters = {
      {437, "\xC3\xA9\xC3\xA8"}, {850, "\xC3\xA9\xC3\xA8"}, {866, "\xD0\x92\xD0\x9A"}};
  const auto expected = letters.find(GetOEMCP());
  // The expected letters are known for three code pages only; elsewhere the test is skipped.
  if (expected == letters.end()) GTEST_SKIP() << "OEM code page " << GetOEMCP();
  // 0x82 is a continuation byte with no lead byte before it, so the text cannot be decoded as
  // UTF-8 and the OEM code page is used instead.
  ScriptWill(1, "Fehler: \x82\x8A");
  EXPECT_EQ(RunScriptStep(), 1610u);
  EXPECT_EQ(CurrentTunnelStep(),
            "profile/configure-eap; powershell-exit=1; powershell=Fehler: " + expected->second);
}

TEST_F(ProfileTest, OutputLargerThanThePipeBufferDoesNotStallTheScript) {
  // Several times any pipe buffer: a child whose output is read only after it has ended blocks
  // in its write and ends at the time limit instead.
  scoped_.system().timings.script_timeout_ms = 20000;
  const std::string message = "Too much" + std::string(300 * 1024, 'y');
  ScriptWill(1, message);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(RunScriptStep(), 1610u);
  // Stays well below the 20-second limit set above, so a script that stalled until the timeout
  // fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  // The message is cut to 400 units: 8 for "Too much" and 392 fillers.
  EXPECT_EQ(CurrentTunnelStep(), "profile/configure-eap; powershell-exit=1; powershell=Too much" +
                                     std::string(392, 'y'));
}

TEST_F(ProfileTest, ChildInheritsOnlyThePipe) {
  // An inheritable handle this process holds for something else must not reach PowerShell.
  const std::wstring secret = File(L"inheritable-secret.txt");
  // TRUE makes the handle inheritable, so a child started with inheritance on and no handle list
  // would receive it.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE held = CreateFileW(secret.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &inheritable, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::wstring probe = File(L"probe.txt");
  // An inherited handle has the same value in the child, so the number is enough for the fake to
  // look it up there. The file's name is what the check below searches for in its report.
  SetEnvironmentVariableW(L"TAVRIN_FAKE_PS_PROBE_HANDLE",
                          std::to_wstring(reinterpret_cast<uintptr_t>(held)).c_str());
  SetEnvironmentVariableW(L"TAVRIN_FAKE_PS_PROBE_FILE", probe.c_str());
  ScriptWill(1, "from the pipe");

  EXPECT_EQ(RunScriptStep(), 1610u);
  // This calls the Windows function directly and not the tracked one, so it does not count as a
  // stray close.
  CloseHandle(held);
  // The pipe itself is still the child's standard error.
  EXPECT_EQ(CurrentTunnelStep(),
            "profile/configure-eap; powershell-exit=1; powershell=from the pipe");
  const std::string seen = testing::ReadFileBytes(probe);
  // An empty report would pass the search below without proving anything, so it is ruled out
  // first.
  ASSERT_FALSE(seen.empty()) << "the child did not report";
  EXPECT_EQ(seen.find("inheritable-secret"), std::string::npos) << seen;
}

TEST_F(ProfileTest, HangingScriptTimesOutAndIsLeftRunning) {
  scoped_.system().timings.script_timeout_ms = 1500;
  const std::wstring pid_file = File(L"pid.txt");
  SetEnvironmentVariableW(L"TAVRIN_FAKE_PS_PID_FILE", pid_file.c_str());
  // The child stays for 60 seconds, far beyond the 1.5-second limit, so only the limit can end the
  // step.
  ScriptWill(0, {}, 60000);

  const auto started = std::chrono::steady_clock::now();
  // 1460 is ERROR_TIMEOUT. There is no exit code yet, so the step text carries none.
  EXPECT_EQ(RunScriptStep(), 1460u);
  // The bound is 100 ms under the limit, to allow for differences between the two clocks.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1400));
  EXPECT_EQ(CurrentTunnelStep(), "profile/configure-eap");

  std::string pid;
  // The child may still be starting when the step gives up, so its process ID is polled for up to
  // 1000 times 10 ms.
  for (int i = 0; i < 1000 && pid.empty(); ++i, Sleep(10)) pid = testing::ReadFileBytes(pid_file);
  ASSERT_FALSE(pid.empty());
  HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, std::stoul(pid));
  ASSERT_NE(child, nullptr);
  // A wait of zero that times out means the process has not ended. The step closed its own handles
  // but did not stop the child.
  EXPECT_EQ(WaitForSingleObject(child, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "still running";
  // The test ends the child itself and waits for it, so that it does not outlive the test.
  TerminateProcess(child, 0);
  WaitForSingleObject(child, 10000);
  CloseHandle(child);
}

TEST_F(ProfileTest, ChildThatCannotStartFailsWithTheLastError) {
  scoped_.system().GetSystemDirectoryW = [](LPWSTR buffer, UINT units) -> UINT {
    std::wcsncpy(buffer, L"C:\\no\\such\\folder", units);
    // The length of the path above without its terminator, as the real function returns it. The
    // directory looks valid to the step, and only starting the child fails.
    return 17;
  };
  const uint32_t result = RunScriptStep();
  EXPECT_TRUE(result == ERROR_PATH_NOT_FOUND || result == ERROR_FILE_NOT_FOUND) << result;
  EXPECT_EQ(CurrentTunnelStep(), "profile/configure-eap");
  EXPECT_EQ(opened_, 2u) << "both pipe ends were made, and are closed again";
}

struct PreparationCase {
  const char* name;
  UINT directory_units;     // what GetSystemDirectoryW returns
  bool handle_information;  // whether SetHandleInformation succeeds
  // Handles made before the failure: none when the directory call fails, two once the pipe exists.
  size_t opened;
};

class PreparationTest : public ProfileTest,
                        public ::testing::WithParamInterface<PreparationCase> {};

TEST_P(PreparationTest, FailsWithTheLastErrorAndClosesWhatItOpened) {
  auto& system = scoped_.system();
  const UINT units = GetParam().directory_units;
  system.GetSystemDirectoryW = [units](LPWSTR buffer, UINT size) -> UINT {
    // Like the real function, it fills the buffer only if the path fits.
    if (units != 0 && units < size) std::wcscpy(buffer, L"C:\\windows\\system32");
    // Set after the copy, directly before returning, so that nothing in between replaces it. 1234
    // is an arbitrary marker that has to come back unchanged.
    SetLastError(1234);
    return units;
  };
  if (!GetParam().handle_information) {
    system.SetHandleInformation = [](HANDLE, DWORD, DWORD) -> BOOL {
      SetLastError(1234);
      return FALSE;
    };
  }
  EXPECT_EQ(RunScriptStep(), 1234u);
  // The step text has not moved on, since the failure came before the child was about to start.
  EXPECT_EQ(CurrentTunnelStep(), "profile/write");
  EXPECT_EQ(opened_, GetParam().opened);
}

// The 19 units are the length of "C:\windows\system32", so that case gets past the directory and
// fails at SetHandleInformation with both pipe ends open. 260 is MAX_PATH and has to count as a
// path that did not fit.
INSTANTIATE_TEST_SUITE_P(Cases, PreparationTest,
                         ::testing::Values(PreparationCase{"NoSystemDirectory", 0, true, 0},
                                           PreparationCase{"SystemDirectoryTooLong", 260, true, 0},
                                           PreparationCase{"ReadEndStaysInheritable", 19, false,
                                                           2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A system directory call that fails without setting the last error must not read as success:
// the step would return 0 without ever running the script.
struct SilentDirectoryCase {
  const char* name;
  UINT directory_units;
  // The code the step has to supply itself, as the last error is 0.
  uint32_t expected;
};

class SilentDirectoryTest : public ProfileTest,
                            public ::testing::WithParamInterface<SilentDirectoryCase> {};

TEST_P(SilentDirectoryTest, FailsWithoutStartingAChild) {
  const UINT units = GetParam().directory_units;
  scoped_.system().GetSystemDirectoryW = [units](LPWSTR, UINT) -> UINT {
    SetLastError(0);
    return units;
  };
  EXPECT_EQ(RunScriptStep(), GetParam().expected);
  EXPECT_EQ(CurrentTunnelStep(), "profile/write");
  EXPECT_EQ(opened_, 0u) << "no pipe and no child process";
  // Set only by the CreateProcessW wrapper, so together with the zero count above it shows that no
  // child was started.
  EXPECT_FALSE(started_with_);
}

// A length that does not fit becomes ERROR_INSUFFICIENT_BUFFER, and a length of zero becomes
// ERROR_PATH_NOT_FOUND.
INSTANTIATE_TEST_SUITE_P(
    Cases, SilentDirectoryTest,
    ::testing::Values(SilentDirectoryCase{"TooLong", 260,
                                          static_cast<uint32_t>(ERROR_INSUFFICIENT_BUFFER)},
                      SilentDirectoryCase{"Empty", 0, static_cast<uint32_t>(ERROR_PATH_NOT_FOUND)}),
    [](const auto& info) { return std::string(info.param.name); });

// --- cleaning the message --------------------------------------------------------------------

struct CleanCase {
  const char* name;
  std::string input;
  std::string expected;
};

class CleanScriptMessageTest : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanScriptMessageTest, Cleans) {
  EXPECT_EQ(CleanScriptMessage(GetParam().input), GetParam().expected);
}

// U+1F600 as UTF-8.
const std::string kEmoji = "\xF0\x9F\x98\x80";

// The emoji takes two UTF-16 units. After 399 letters it would end at 401, so all of it goes and
// 399 remain; after 398 it ends exactly at 400 and only the "b" is cut. Of an escape sequence just
// the control character is dropped, so "[0m" stays. Trimming removes plain spaces but not no-break
// spaces. The literals with controls are split because a hex escape would otherwise take in the
// letter after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanScriptMessageTest,
    ::testing::Values(
        CleanCase{"Empty", "", ""}, CleanCase{"OnlyBlanks", " \t\r\n ", ""},
        CleanCase{"ControlsDropped",
                  "a\x01"
                  "b\x1F"
                  "c\x7F"
                  "d\x1B[0m",
                  "abcd[0m"},
        CleanCase{"BreaksBecomeSpaces", "one\r\ntwo\tthree\nfour", "one  two three four"},
        CleanCase{"OnlySpacesTrimmed", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
        CleanCase{"Unicode", "Zugriff verweigert \xE2\x80\x94 " + kEmoji,
                  "Zugriff verweigert \xE2\x80\x94 " + kEmoji},
        // The 400th unit would be the first half of a pair: it is dropped.
        CleanCase{"CutPair", std::string(399, 'a') + kEmoji, std::string(399, 'a')},
        CleanCase{"WholePairFits", std::string(398, 'a') + kEmoji + "b",
                  std::string(398, 'a') + kEmoji},
        // Dropped controls do not count towards the 400.
        CleanCase{"DroppedDoNotCount", std::string(10, '\x01') + std::string(405, 'z'),
                  std::string(400, 'z')}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrin::tunnel
