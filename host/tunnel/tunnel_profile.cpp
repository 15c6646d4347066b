#include "tunnel_profile.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "ras_types.h"
#include "tunnel_common.h"
#include "tunnel_system.h"
#include "tunnel_text.h"

namespace tavrin::tunnel {
namespace {

constexpr UINT kSystemDirectoryUnits = 260;
constexpr DWORD kPipeChunkBytes = 256;
// How often the script's pipe is drained while it runs.
constexpr DWORD kPipePollMs = 20;
constexpr size_t kScriptMessageUnits = 400;

// The thread's last error for a call that failed, or `fallback` when the call left none: a zero
// here would read as success and end the profile step without running the script.
DWORD FailureCode(const TunnelSystem& system, DWORD fallback) {
  const DWORD error = system.GetLastError();
  return error != 0 ? error : fallback;
}

// Copies at most `units - 1` units and always terminates.
template <size_t units>
void CopyTerminated(WCHAR (&target)[units], std::wstring_view source) {
  const size_t count = std::min(source.size(), units - 1);
  std::copy_n(source.data(), count, target);
  target[count] = L'\0';
}

// A fixed buffer of the system read up to its terminator or its end.
template <size_t units>
std::wstring_view BufferText(const WCHAR (&buffer)[units]) {
  return {buffer, wcsnlen(buffer, units)};
}

void SetStep(const char* step) { CurrentTunnelStep() = step; }

}  // namespace

const wchar_t* const kTunnelEapScript =
    L"$ErrorActionPreference='Stop'; $ProgressPreference='SilentlyContinue'; try {"
    L" $eap=New-EapConfiguration -UseWinlogonCredential:$false; $name='Tavrin VPN"
    L" {4D4B84D7-8A23-485E-8EB8-7EBEECF63D9A}'; $local=Get-VpnConnection -Name $name"
    L" -ErrorAction SilentlyContinue; $global=Get-VpnConnection -Name $name"
    L" -AllUserConnection -ErrorAction SilentlyContinue; if ($local -and $global) { throw"
    L" 'Tavrin VPN exists in both user and global phone books.' }; if (-not $local -and -not"
    L" $global) { throw 'Tavrin VPN was not found in either Windows VPN phone book.' };"
    L" $allUsers=[bool]$global; Set-VpnConnection -Name 'Tavrin VPN"
    L" {4D4B84D7-8A23-485E-8EB8-7EBEECF63D9A}' -AllUserConnection:$allUsers"
    L" -AuthenticationMethod Eap -EapConfigXmlStream $eap.EapConfigXmlStream"
    L" -RememberCredential $false -SplitTunneling $false -Force; exit 0 } catch {"
    L" $message=$_.Exception.Message; if ($message.Length -gt 400) {"
    L" $message=$message.Substring(0,400) };"
    L" $bytes=[Text.Encoding]::UTF8.GetBytes($message);"
    L" $stderr=[Console]::OpenStandardError(); $stderr.Write($bytes,0,$bytes.Length); exit 1"
    L" }";

std::wstring TunnelEapScriptCommandLine(std::wstring_view system_directory) {
  // The script holds no double quote and no user value, so quoting it whole is enough: nothing
  // from outside can reach the command PowerShell runs.
  std::wstring command_line = L"\"";
  command_line += system_directory;
  command_line += L"\\WindowsPowerShell\\v1.0\\powershell.exe\"";
  command_line += L" -NoProfile -NonInteractive -Command ";
  command_line += L"\"";
  command_line += kTunnelEapScript;
  command_line += L"\"";
  return command_line;
}

uint32_t EnsureTunnelProfile(const std::wstring& address) {
  const TunnelSystem& system = CurrentTunnelSystem();

  SetStep("profile/read");
  {
    RASENTRYW existing{};
    existing.dwSize = sizeof(RASENTRYW);
    DWORD size = sizeof(RASENTRYW);
    DWORD device_info_size = 0;
    const DWORD read = system.RasGetEntryPropertiesW(nullptr, kTunnelEntryName, &existing, &size,
                                                     nullptr, &device_info_size);
    if (read == 0) {
      // Only IKEv2 entries may be rewritten; any other kind was made by someone else.
      if (existing.dwVpnStrategy != VS_Ikev2Only && existing.dwVpnStrategy != VS_Ikev2First) {
        CurrentTunnelStep() = "profile/strategy=" + std::to_string(existing.dwVpnStrategy);
        return ERROR_INVALID_DATA;
      }
    } else if (read != ERROR_CANNOT_FIND_PHONEBOOK_ENTRY) {
      return read;
    }
  }

  RASENTRYW entry{};
  entry.dwSize = sizeof(RASENTRYW);
  entry.dwfOptions = RASEO_RemoteDefaultGateway | RASEO_RequireEAP;
  entry.dwfOptions2 = RASEO2_IPv6RemoteDefaultGateway;
  entry.dwfNetProtocols = RASNP_Ip | RASNP_Ipv6;
  entry.dwFramingProtocol = RASFP_Ppp;
  entry.dwVpnStrategy = VS_Ikev2Only;
  entry.dwCustomAuthKey = kEapTypeMsChapV2;
  CopyTerminated(entry.szDeviceType, RASDT_Vpn);

  SetStep("profile/list-devices");
  DWORD bytes = 0;
  DWORD count = 0;
  const DWORD size_query = system.RasEnumDevicesW(nullptr, &bytes, &count);
  if (size_query != ERROR_BUFFER_TOO_SMALL) return size_query;

  std::vector<RASDEVINFOW> devices(bytes / sizeof(RASDEVINFOW) + 1);
  for (auto& device : devices) device.dwSize = sizeof(RASDEVINFOW);
  bytes = static_cast<DWORD>(devices.size() * sizeof(RASDEVINFOW));
  count = 0;
  const DWORD listed = system.RasEnumDevicesW(devices.data(), &bytes, &count);
  if (listed != 0) return listed;

  const RASDEVINFOW* chosen = nullptr;
  for (size_t i = 0; i < std::min<size_t>(count, devices.size()); ++i) {
    if (BufferText(devices[i].szDeviceType) == RASDT_Vpn &&
        BufferText(devices[i].szDeviceName).find(L"IKEv2") != std::wstring_view::npos) {
      chosen = &devices[i];
      break;
    }
  }
  if (chosen == nullptr) return ERROR_NOT_SUPPORTED;

  CopyTerminated(entry.szDeviceName, BufferText(chosen->szDeviceName));
  CopyTerminated(entry.szLocalPhoneNumber, address);

  SetStep("profile/write");
  const DWORD written = system.RasSetEntryPropertiesW(nullptr, kTunnelEntryName, &entry,
                                                      sizeof(RASENTRYW), nullptr, 0);
  if (written != 0) return written;

  return ConfigureProfileEap();
}

uint32_t ConfigureProfileEap() {
  const TunnelSystem& system = CurrentTunnelSystem();

  WCHAR directory[kSystemDirectoryUnits] = {};
  const UINT directory_units = system.GetSystemDirectoryW(directory, kSystemDirectoryUnits);
  if (directory_units == 0) return FailureCode(system, ERROR_PATH_NOT_FOUND);
  // Too long for the buffer: the call reports the size it needs and need not set any error.
  if (directory_units >= kSystemDirectoryUnits) {
    return FailureCode(system, ERROR_INSUFFICIENT_BUFFER);
  }
  std::wstring command_line =
      TunnelEapScriptCommandLine(std::wstring_view(directory, directory_units));

  // One pipe serves as the child's standard output and error; only the write end is inherited.
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(SECURITY_ATTRIBUTES);
  attributes.lpSecurityDescriptor = nullptr;
  attributes.bInheritHandle = TRUE;
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!system.CreatePipe(&read_end, &write_end, &attributes, 0)) {
    return FailureCode(system, ERROR_GEN_FAILURE);
  }
  if (!system.SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0)) {
    const DWORD error = FailureCode(system, ERROR_GEN_FAILURE);
    system.CloseHandle(read_end);
    system.CloseHandle(write_end);
    return error;
  }

  // Only the write end passes to the child. Inheriting every inheritable handle of this process
  // would hand PowerShell (and whatever it starts) the handles other threads happen to hold open
  // at that moment, and keep the pipe open in those grandchildren after the script has ended.
  SIZE_T list_bytes = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_bytes);
  std::vector<unsigned char> list_storage(list_bytes);
  auto* attribute_list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
  HANDLE inherited[] = {write_end};
  if (list_bytes == 0 || !InitializeProcThreadAttributeList(attribute_list, 1, 0, &list_bytes)) {
    const DWORD error = FailureCode(system, ERROR_GEN_FAILURE);
    system.CloseHandle(read_end);
    system.CloseHandle(write_end);
    return error;
  }
  if (!UpdateProcThreadAttribute(attribute_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof(inherited), nullptr, nullptr)) {
    const DWORD error = FailureCode(system, ERROR_GEN_FAILURE);
    DeleteProcThreadAttributeList(attribute_list);
    system.CloseHandle(read_end);
    system.CloseHandle(write_end);
    return error;
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(STARTUPINFOEXW);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nullptr;
  startup.StartupInfo.hStdOutput = write_end;
  startup.StartupInfo.hStdError = write_end;
  startup.lpAttributeList = attribute_list;

  SetStep("profile/configure-eap");
  PROCESS_INFORMATION process{};
  const BOOL started = system.CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                                             CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                                             nullptr, nullptr, &startup.StartupInfo, &process);
  const DWORD start_error = started ? 0 : FailureCode(system, ERROR_GEN_FAILURE);
  DeleteProcThreadAttributeList(attribute_list);
  if (!started) {
    system.CloseHandle(read_end);
    system.CloseHandle(write_end);
    return start_error;
  }

  // Without our copy of the write end, reading ends as soon as the child's copies close.
  system.CloseHandle(write_end);
  DWORD exit_code = 1;

  // The pipe is drained while the script runs: a child whose output outgrows the pipe's buffer
  // blocks in its write until someone reads, and would otherwise only end at the time limit.
  // Only what is already in the pipe is read, so no read blocks past the limit.
  std::string output;
  char chunk[kPipeChunkBytes];
  const auto drain_available = [&] {
    for (;;) {
      DWORD available = 0;
      if (!system.PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) ||
          available == 0) {
        return;
      }
      DWORD received = 0;
      if (!system.ReadFile(read_end, chunk, std::min<DWORD>(available, kPipeChunkBytes), &received,
                           nullptr) ||
          received == 0) {
        return;
      }
      output.append(chunk, received);
    }
  };

  const DWORD limit = system.timings.script_timeout_ms;
  DWORD waited_ms = 0;
  DWORD waited = WAIT_TIMEOUT;
  for (;;) {
    drain_available();
    const DWORD slice = std::min(kPipePollMs, limit - waited_ms);
    waited = system.WaitForSingleObject(process.hProcess, slice);
    if (waited != WAIT_TIMEOUT) break;
    waited_ms += slice;
    if (waited_ms >= limit) break;
  }
  if (waited == WAIT_OBJECT_0) {
    DWORD code = 1;
    if (system.GetExitCodeProcess(process.hProcess, &code)) exit_code = code;
    system.CloseHandle(process.hThread);
    system.CloseHandle(process.hProcess);
  } else if (waited == WAIT_TIMEOUT) {
    // The script is left to finish on its own; stopping PowerShell half-way through changing the
    // entry could leave it worse than letting it run.
    system.CloseHandle(process.hThread);
    system.CloseHandle(process.hProcess);
    system.CloseHandle(read_end);
    return ERROR_TIMEOUT;
  } else {
    system.CloseHandle(process.hThread);
    system.CloseHandle(process.hProcess);
  }

  // The rest, up to the end of the pipe once every copy of its write end has closed.
  for (;;) {
    DWORD received = 0;
    if (!system.ReadFile(read_end, chunk, kPipeChunkBytes, &received, nullptr) || received == 0) {
      break;
    }
    output.append(chunk, received);
  }
  system.CloseHandle(read_end);

  // The script may write warnings and still succeed; only its exit code counts.
  if (exit_code == 0) return 0;

  std::string& step = CurrentTunnelStep();
  step += "; powershell-exit=" + std::to_string(exit_code);
  const std::string message = CleanScriptMessage(output);
  if (!message.empty()) step += "; powershell=" + message;
  return ERROR_BAD_CONFIGURATION;
}

std::string CleanScriptMessage(const std::string& bytes) {
  if (bytes.empty()) return {};

  std::wstring text = Utf8ToUtf16(bytes);
  if (text.empty()) {
    // Errors raised before the script's own handler runs come in the console's OEM code page.
    const TunnelSystem& system = CurrentTunnelSystem();
    const int byte_count = static_cast<int>(bytes.size());
    const int units = system.MultiByteToWideChar(CP_OEMCP, MB_ERR_INVALID_CHARS, bytes.data(),
                                                 byte_count, nullptr, 0);
    if (units <= 0) return {};
    text.resize(static_cast<size_t>(units));
    if (system.MultiByteToWideChar(CP_OEMCP, MB_ERR_INVALID_CHARS, bytes.data(), byte_count,
                                   text.data(), units) != units) {
      return {};
    }
  }

  std::wstring kept;
  kept.reserve(kScriptMessageUnits);
  for (const wchar_t unit : text) {
    if (kept.size() == kScriptMessageUnits) break;
    if (unit == L'\r' || unit == L'\n' || unit == L'\t') {
      kept.push_back(L' ');
    } else if (unit < 0x20 || unit == 0x7F) {
      continue;
    } else {
      kept.push_back(unit);
    }
  }
  if (!kept.empty() && kept.back() >= 0xD800 && kept.back() <= 0xDBFF) kept.pop_back();

  const size_t first = kept.find_first_not_of(L' ');
  if (first == std::wstring::npos) return {};
  const size_t last = kept.find_last_not_of(L' ');
  return Utf16ToUtf8(std::wstring_view(kept).substr(first, last - first + 1));
}

}  // namespace tavrin::tunnel
