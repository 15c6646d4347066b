/*
 * Tells the user why the program did not start and leaves a trace in the diagnostics log. The log
 * line is written first, because the message box names the file that took it or says that none
 * did. The log goes to the first of two folders that accepts the line, and a failure to write it
 * does not keep the box from showing.
 */
#include "startup_failure.h"

#include <cstdio>
#include <vector>

#include "host_system.h"

namespace tavrin::host {
namespace {

// Converts in two calls, the first only to learn the length. With no strict flag, invalid bytes
// become replacement characters instead of failing the conversion.
std::wstring Utf16FromUtf8(const std::string& text) {
  if (text.empty()) return {};
  const int units =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
  return wide;
}

std::wstring ExecutableFolder() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD units = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (units == 0) return {};
    // A result that fills the buffer is a truncated path, so only a shorter one is used; otherwise
    // the buffer doubles from 260 units until one of at least 32768 has been tried.
    if (units < path.size()) {
      std::wstring folder(path.data(), units);
      // Cuts the file name and the separator before it: "C:\Apps\host.exe" gives "C:\Apps".
      const size_t separator = folder.find_last_of(L"\\/");
      return separator == std::wstring::npos ? std::wstring() : folder.substr(0, separator);
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

std::wstring LocalAppDataFolder() {
  wchar_t value[32768];
  const DWORD units = GetEnvironmentVariableW(L"LOCALAPPDATA", value, 32768);
  // Zero means the variable is unset or empty; a value too long for the buffer returns the size it
  // needs instead of a length.
  if (units == 0 || units >= 32768) return {};
  std::wstring folder = std::wstring(value, units) + L"\\" + kDiagnosticsLocalFolder;
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return {};
  }
  return folder;
}

// Moves a full log aside, as the app does before each line.
void RotateIfFull(const std::wstring& file) {
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &attributes)) return;
  // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
  const ULONGLONG size =
      (static_cast<ULONGLONG>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
  if (size < kDiagnosticsRotationBytes) return;
  // Replaces the previous ".old". If the move fails, the line still goes into the full log.
  MoveFileExW(file.c_str(), (file + L".old").c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool AppendLine(const std::wstring& file, const std::string& line) {
  RotateIfFull(file);
  // Append access alone makes each write land at the file's end, and the sharing flags let others
  // read or write the log meanwhile. OPEN_ALWAYS creates a missing file.
  HANDLE handle = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A partial write counts as a failure, so the caller tries the next folder.
  const bool ok =
      WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
      written == line.size();
  FlushFileBuffers(handle);
  CloseHandle(handle);
  return ok;
}

}  // namespace

std::string FormatLogTimestamp(const SYSTEMTIME& utc) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", utc.wYear, utc.wMonth,
                utc.wDay, utc.wHour, utc.wMinute, utc.wSecond, utc.wMilliseconds);
  return text;
}

std::wstring AppendToDiagnosticsLog(const std::string& text) {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  const std::string line = FormatLogTimestamp(now) + ' ' + text + '\n';
  for (const std::wstring& folder : {ExecutableFolder(), LocalAppDataFolder()}) {
    // An empty name means that folder could not be determined or created.
    if (folder.empty()) continue;
    const std::wstring file = folder + L"\\" + kDiagnosticsLogName;
    if (AppendLine(file, line)) return file;
  }
  return {};
}

std::wstring StartupFailureText(const StartupFailure& failure, const std::wstring& log_file) {
  std::wstring text = L"Tavrin VPN could not start: " + Utf16FromUtf8(failure.reason) + L".";
  if (!failure.detail.empty()) text += L"\n\n" + Utf16FromUtf8(failure.detail);
  if (!log_file.empty()) {
    text += L"\n\nThe diagnostics log is " + log_file;
  } else {
    text += L"\n\nThe diagnostics log could not be written.";
  }
  return text;
}

void ReportStartupFailure(const StartupFailure& failure) {
  // Only the fixed reason goes into the log, which never holds error messages or paths; the
  // detail is for the person at the screen.
  const std::wstring log_file = AppendToDiagnosticsLog("Start-up failed: " + failure.reason);
  CurrentHostSystem().MessageBoxW(nullptr, StartupFailureText(failure, log_file).c_str(),
                                  L"Tavrin VPN", MB_OK | MB_ICONERROR);
}

}  // namespace tavrin::host
