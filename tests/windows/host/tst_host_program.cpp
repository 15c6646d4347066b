// The whole program (entry point, resources, message loop) over the fake engine, started as a
// child process the way a user or a shortcut starts it.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::wstring ProgramPath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  folder.erase(folder.find_last_of(L"\\/") + 1);
  return folder + L"tavrin_vpn_over_fake_engine.exe";
}

std::wstring ReportPath(const std::wstring& name) {
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder) + L"tavrin_host_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         name + L".txt";
}

struct ProgramRun {
  DWORD exit_code = 0;
  std::vector<std::string> report;
};

std::wstring ProgramFolder() {
  const std::wstring program = ProgramPath();
  return program.substr(0, program.find_last_of(L"\\/"));
}

// A started program, not yet waited for.
struct Launched {
  PROCESS_INFORMATION process{};
  std::wstring report;
  bool started = false;
};

// Starts the program with `arguments` (already quoted as needed) and the fake's `script`; with
// `show`, as a shortcut set to open the window that way starts it.
Launched Launch(const std::wstring& arguments, const wchar_t* script, const std::wstring& name,
                std::optional<WORD> show = std::nullopt) {
  Launched launched;
  launched.report = ReportPath(name);
  DeleteFileW(launched.report.c_str());
  SetEnvironmentVariableW(L"TAVRIN_FAKE_SCRIPT", script);
  SetEnvironmentVariableW(L"TAVRIN_FAKE_REPORT", launched.report.c_str());
  std::wstring command_line = L"\"" + ProgramPath() + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (show) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = *show;
  }
  launched.started = CreateProcessW(ProgramPath().c_str(), command_line.data(), nullptr, nullptr,
                                    FALSE, 0, nullptr, nullptr, &startup, &launched.process);
  SetEnvironmentVariableW(L"TAVRIN_FAKE_SCRIPT", nullptr);
  SetEnvironmentVariableW(L"TAVRIN_FAKE_REPORT", nullptr);
  EXPECT_TRUE(launched.started) << GetLastError();
  return launched;
}

// Waits for the program to end (ending it after a minute) and reads its report.
ProgramRun Finish(Launched& launched) {
  ProgramRun run;
  if (!launched.started) return run;
  launched.started = false;
  const DWORD waited = WaitForSingleObject(launched.process.hProcess, 60000);
  EXPECT_EQ(waited, WAIT_OBJECT_0);
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(launched.process.hProcess, 99);
    WaitForSingleObject(launched.process.hProcess, 10000);
  }
  GetExitCodeProcess(launched.process.hProcess, &run.exit_code);
  CloseHandle(launched.process.hThread);
  CloseHandle(launched.process.hProcess);

  std::ifstream in(launched.report.c_str());
  for (std::string line; std::getline(in, line);) run.report.push_back(line);
  in.close();
  DeleteFileW(launched.report.c_str());
  return run;
}

ProgramRun Start(const std::wstring& arguments, const wchar_t* script, const std::wstring& name,
                 std::optional<WORD> show = std::nullopt) {
  Launched launched = Launch(arguments, script, name, show);
  return Finish(launched);
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines) {
    if (l == line) return true;
  }
  return false;
}

TEST(HostProgramTest, RunsUntilTheWindowIsClosedAndEndsWithZero) {
  const ProgramRun run =
      Start(L"--plain \"two words\" \u00e9t\u00e9 bad\xD800", L"close-after-first-frame", L"close");
  EXPECT_EQ(run.exit_code, 0u);
  std::ostringstream all;
  for (const auto& line : run.report) all << line << "\n";
  SCOPED_TRACE(all.str());

  EXPECT_TRUE(Has(run.report, "project data\\app_assets data\\icudtl.dat data\\app.so"));
  // The program path is not an argument; the unpaired surrogate arrives as an empty string.
  std::vector<std::string> arguments;
  for (const auto& line : run.report) {
    if (line.rfind("argument ", 0) == 0) arguments.push_back(line.substr(9));
  }
  EXPECT_EQ(arguments, (std::vector<std::string>{Hex("--plain"), Hex("two words"),
                                                 Hex("\xC3\xA9t\xC3\xA9"), ""}));
  EXPECT_TRUE(Has(run.report, "registrar RemoteConfigCorePlugin"));
  EXPECT_TRUE(Has(run.report, "channel tavrin_vpn/windows_ikev2"));
  EXPECT_TRUE(Has(run.report, "channel tavrin_vpn/start_at_login"));
  // Shown by the first frame; the engine gone with the window.
  EXPECT_TRUE(Has(run.report, "frame visible=1"));
  EXPECT_TRUE(Has(run.report, "live controllers=0 engines=0"));
}

std::string FileText(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Utf8(const std::wstring& text) {
  std::string utf8;
  for (wchar_t unit : text) utf8 += unit < 0x80 ? static_cast<char>(unit) : '?';
  return utf8;
}

struct FailedStart {
  const wchar_t* script;
  const char* reason;
};

class HostProgramFailureTest : public ::testing::TestWithParam<FailedStart> {};

// A start that fails ends with 1, says why in a message box that names the diagnostics log, and
// leaves the reason in that log.
TEST_P(HostProgramFailureTest, ExplainsTheFailureAndLogsIt) {
  const std::wstring log = ProgramFolder() + L"\\morvekvpn-diagnostics.log";
  DeleteFileW(log.c_str());
  const ProgramRun run = Start(L"", GetParam().script, GetParam().script);
  const std::string logged = FileText(log);
  DeleteFileW(log.c_str());

  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_FALSE(Has(run.report, "frame visible=1"));
  EXPECT_TRUE(Has(run.report, "live controllers=0 engines=0"));
  const std::string reason = GetParam().reason;
  EXPECT_NE(logged.find("Z Start-up failed: " + reason + "\n"), std::string::npos) << logged;
  // The log's own timestamp form: "2026-12-14T12:28:17.123Z".
  ASSERT_GE(logged.size(), 25u);
  EXPECT_EQ(logged[4], '-');
  EXPECT_EQ(logged[10], 'T');
  EXPECT_EQ(logged[23], 'Z');

  std::vector<std::string> boxes;
  for (const auto& line : run.report) {
    if (line.rfind("message-box ", 0) == 0) boxes.push_back(line.substr(12));
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Tavrin VPN: " + Hex("Tavrin VPN could not start: " + reason + "."), 0),
            0u);
  EXPECT_NE(boxes[0].find(Hex("The diagnostics log is " + Utf8(log))), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, HostProgramFailureTest,
    ::testing::Values(FailedStart{L"no-engine",
                                  "the engine could not load the application library"},
                      FailedStart{L"no-view", "the application could not start in its window"}),
    [](const auto& info) { return std::string(info.param.script[3] == L'e' ? "Engine" : "View"); });

TEST(HostProgramTest, OpensTheWayItWasStarted) {
  const ProgramRun run =
      Start(L"", L"close-after-first-frame", L"minimised", WORD{SW_SHOWMINNOACTIVE});
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_TRUE(Has(run.report, "frame visible=1"));
  EXPECT_TRUE(Has(run.report, "frame minimised=1"));

  const ProgramRun normal = Start(L"", L"close-after-first-frame", L"normal");
  EXPECT_TRUE(Has(normal.report, "frame minimised=0"));
}

// Started at login with the app's icon shown before the first frame: the window waits hidden
// behind the icon, and the icon menu's Quit ends the program with 0 and takes the icon away.
TEST(HostProgramTest, StartedAtLoginWaitsBehindTheIconUntilQuit) {
  const ProgramRun run = Start(L"--minimized", L"tray-then-quit", L"tray");
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_TRUE(Has(run.report, "frame visible=0"));
  EXPECT_TRUE(Has(run.report, "frame minimised=0"));
  EXPECT_TRUE(Has(run.report, "tray add"));
  EXPECT_TRUE(Has(run.report, "tray menu"));
  EXPECT_TRUE(Has(run.report, "tray delete"));
  EXPECT_TRUE(Has(run.report, "live controllers=0 engines=0"));
}

// The host window of a running program, once its first frame has shown it; null after `limit`.
HWND ShownWindowOf(const Launched& launched,
                   std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    HWND candidate = nullptr;
    while ((candidate = FindWindowExW(nullptr, candidate, L"TAVRIN_VPN_HOST_WINDOW", nullptr)) !=
           nullptr) {
      DWORD process = 0;
      GetWindowThreadProcessId(candidate, &process);
      if (process == launched.process.dwProcessId && IsWindowVisible(candidate)) return candidate;
    }
    Sleep(20);
  }
  return nullptr;
}

bool StartedAnEngine(const ProgramRun& run) {
  for (const auto& line : run.report) {
    if (line.rfind("project ", 0) == 0) return true;
  }
  return false;
}

// One copy per user: a second start brings the running window forward and ends with 0 without
// starting an engine of its own; a second start at login (--minimized) leaves it as it is.
TEST(HostProgramTest, ASecondStartBringsTheRunningWindowForward) {
  Launched first = Launch(L"--minimized", L"first-frame", L"first");
  ASSERT_TRUE(first.started);
  // A failed expectation must not leave the first copy running for the tests after this one.
  struct EndFirst {
    Launched& launched;
    ~EndFirst() {
      if (launched.started) TerminateProcess(launched.process.hProcess, 99);
      if (launched.started) Finish(launched);
    }
  } end_first{first};
  HWND window = ShownWindowOf(first);
  ASSERT_NE(window, nullptr);
  // Started at login: minimised, not in the user's way.
  EXPECT_TRUE(IsIconic(window));

  const ProgramRun second = Start(L"", L"close-after-first-frame", L"second");
  EXPECT_EQ(second.exit_code, 0u);
  EXPECT_FALSE(StartedAnEngine(second));
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_FALSE(IsIconic(window));

  ShowWindow(window, SW_MINIMIZE);
  const ProgramRun at_login = Start(L"--minimized", L"close-after-first-frame", L"at_login");
  EXPECT_EQ(at_login.exit_code, 0u);
  EXPECT_FALSE(StartedAnEngine(at_login));
  EXPECT_TRUE(IsIconic(window));

  PostMessageW(window, WM_CLOSE, 0, 0);
  const ProgramRun closed = Finish(first);
  EXPECT_EQ(closed.exit_code, 0u);
  EXPECT_TRUE(Has(closed.report, "frame minimised=1"));
  EXPECT_TRUE(Has(closed.report, "live controllers=0 engines=0"));

  // With the first copy gone, a start is a first start again.
  const ProgramRun again = Start(L"", L"close-after-first-frame", L"again");
  EXPECT_EQ(again.exit_code, 0u);
  EXPECT_TRUE(StartedAnEngine(again));
}

std::string ResourceText(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC found = FindResourceW(module, name, type);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const auto* data = static_cast<const char*>(LockResource(loaded));
  return data != nullptr ? std::string(data, SizeofResource(module, found)) : std::string();
}

TEST(HostProgramTest, CarriesItsIconAndManifest) {
  HMODULE program = LoadLibraryExW(ProgramPath().c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(program, nullptr) << GetLastError();
  EXPECT_NE(FindResourceW(program, MAKEINTRESOURCEW(101), RT_GROUP_ICON), nullptr);
  HICON icon =
      static_cast<HICON>(LoadImageW(program, MAKEINTRESOURCEW(101), IMAGE_ICON, 32, 32, 0));
  EXPECT_NE(icon, nullptr);
  if (icon != nullptr) DestroyIcon(icon);
  // The notification area's state icons, at its small size.
  for (int id = 102; id <= 105; ++id) {
    HICON state = static_cast<HICON>(LoadImageW(program, MAKEINTRESOURCEW(id), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), 0));
    EXPECT_NE(state, nullptr) << id;
    if (state != nullptr) DestroyIcon(state);
  }

  const std::string manifest = ResourceText(program, MAKEINTRESOURCEW(1), RT_MANIFEST);
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
  // PerMonitorV2 where the system knows it, PerMonitor before it (Windows 10 1607), and the older
  // dpiAware setting for systems that read neither, each in the namespace that defines it; without
  // the fallbacks, those systems would stretch the window as a bitmap.
  EXPECT_NE(manifest.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                          "WindowsSettings\">PerMonitorV2, PerMonitor</dpiAwareness>"),
            std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/"
                          "WindowsSettings\">true/pm</dpiAware>"),
            std::string::npos);
  // Windows 10.
  EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
  FreeLibrary(program);
}

}  // namespace
