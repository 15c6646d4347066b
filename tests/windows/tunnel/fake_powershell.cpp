// Stands in for powershell.exe in the script tests. Driven by the environment it inherits:
//   TAVRIN_FAKE_PS_COMMAND_FILE  write the command line received (UTF-16LE) to this file
//   TAVRIN_FAKE_PS_PID_FILE      write the process id (decimal) to this file
//   TAVRIN_FAKE_PS_OUTPUT_FILE   copy this file's bytes to standard error
//   TAVRIN_FAKE_PS_DELAY_MS      sleep this long before exiting
//   TAVRIN_FAKE_PS_EXIT          the exit code (default 0)
//   TAVRIN_FAKE_PS_PROBE_HANDLE  a handle value (decimal) of the parent: the path of the file it
//   TAVRIN_FAKE_PS_PROBE_FILE    names in this process, or "none", is written to this file
#include <windows.h>

#include <string>

namespace {

std::wstring Variable(const wchar_t* name) {
  WCHAR value[32768];
  const DWORD length = GetEnvironmentVariableW(name, value, 32768);
  if (length == 0 || length >= 32768) return {};
  return std::wstring(value, length);
}

void WriteAll(HANDLE file, const void* data, DWORD size) {
  DWORD written = 0;
  WriteFile(file, data, size, &written, nullptr);
}

void WriteToFile(const std::wstring& path, const void* data, DWORD size) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  WriteAll(file, data, size);
  CloseHandle(file);
}

}  // namespace

int main() {
  const std::wstring command_file = Variable(L"TAVRIN_FAKE_PS_COMMAND_FILE");
  if (!command_file.empty()) {
    const wchar_t* command_line = GetCommandLineW();
    WriteToFile(command_file, command_line,
                static_cast<DWORD>(lstrlenW(command_line) * sizeof(wchar_t)));
  }

  const std::wstring pid_file = Variable(L"TAVRIN_FAKE_PS_PID_FILE");
  if (!pid_file.empty()) {
    const std::string pid = std::to_string(GetCurrentProcessId());
    WriteToFile(pid_file, pid.data(), static_cast<DWORD>(pid.size()));
  }

  const std::wstring probe_handle = Variable(L"TAVRIN_FAKE_PS_PROBE_HANDLE");
  const std::wstring probe_file = Variable(L"TAVRIN_FAKE_PS_PROBE_FILE");
  if (!probe_handle.empty() && !probe_file.empty()) {
    const auto handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::stoull(probe_handle)));
    WCHAR path[MAX_PATH] = {};
    const DWORD units = GetFinalPathNameByHandleW(handle, path, MAX_PATH, FILE_NAME_NORMALIZED);
    std::string report = "none";
    if (units > 0 && units < MAX_PATH) {
      report.clear();
      for (DWORD i = 0; i < units; ++i) report += path[i] < 0x80 ? char(path[i]) : '?';
    }
    WriteToFile(probe_file, report.data(), static_cast<DWORD>(report.size()));
  }

  const std::wstring output_file = Variable(L"TAVRIN_FAKE_PS_OUTPUT_FILE");
  if (!output_file.empty()) {
    HANDLE file = CreateFileW(output_file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      char chunk[4096];
      DWORD read = 0;
      while (ReadFile(file, chunk, sizeof(chunk), &read, nullptr) && read > 0) {
        WriteAll(GetStdHandle(STD_ERROR_HANDLE), chunk, read);
      }
      CloseHandle(file);
    }
  }

  const std::wstring delay = Variable(L"TAVRIN_FAKE_PS_DELAY_MS");
  if (!delay.empty()) Sleep(static_cast<DWORD>(std::stoul(delay)));

  const std::wstring exit_code = Variable(L"TAVRIN_FAKE_PS_EXIT");
  return exit_code.empty() ? 0 : static_cast<int>(std::stoul(exit_code));
}
