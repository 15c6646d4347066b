/*
 * Keeps the registry in step with the app's wish to start at login and answers the channel calls
 * about it. Two values of one name under the same root decide together: the Run value holds the
 * command, and the start-up list's value can overrule it. A query needs the first present and the
 * second not switched off; switching on writes the first, then clears the second. No state is kept
 * between calls, so each query sees changes made outside the program.
 */
#include "start_at_login.h"

#include <vector>

#include "command_line.h"
#include "tavrin/engine/method_channel.h"

namespace tavrin::host {
namespace {

// "<key>\<value>: <the system's words> (<code>)".
std::string DescribeFailure(const wchar_t* key, LSTATUS status) {
  std::string text = Utf8FromUtf16(key) + "\\" + Utf8FromUtf16(kRunValueName) + ": ";
  wchar_t* message = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
  // `message`, hence the cast of a pointer to a pointer. Inserts are ignored because no arguments
  // are passed for them.
  const DWORD units = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  if (units > 0 && message != nullptr) {
    std::wstring words(message, units);
    // System messages end in a full stop and a line break; trimmed, "Access is denied.\r\n" with
    // status 5 ends up as "Access is denied (5)".
    while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' ||
                              words.back() == L' ' || words.back() == L'.')) {
      words.pop_back();
    }
    text += Utf8FromUtf16(words.c_str()) + " ";
  }
  if (message != nullptr) LocalFree(message);
  return text + "(" + std::to_string(status) + ")";
}

bool SwitchedOffInStartupList(HKEY root) {
  BYTE data[16] = {};
  DWORD size = sizeof(data);
  if (RegGetValueW(root, kStartupApprovedKeyPath, kRunValueName, RRF_RT_REG_BINARY, nullptr, data,
                   &size) != ERROR_SUCCESS) {
    // No entry means the user never switched it off; an unreadable one counts the same.
    return false;
  }
  // The lowest bit decides: a first byte of 3 means switched off, 2 means on.
  return size > 0 && (data[0] & 1) != 0;
}

}  // namespace

std::wstring StartAtLoginCommand(const std::wstring& executable) {
  // A Windows path cannot hold a quote, so quoting it whole is enough.
  return L"\"" + executable + L"\" --minimized";
}

bool IsStartAtLoginEnabled(HKEY root) {
  DWORD size = 0;
  // Asks only whether a string value exists; the command in it is not fetched or compared.
  const LSTATUS status =
      RegGetValueW(root, kRunKeyPath, kRunValueName,
                   RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, nullptr, &size);
  return status == ERROR_SUCCESS && !SwitchedOffInStartupList(root);
}

bool SetStartAtLogin(HKEY root, bool enabled, const std::wstring& executable, std::string* error) {
  if (!enabled) {
    const LSTATUS status = RegDeleteKeyValueW(root, kRunKeyPath, kRunValueName);
    // A value already absent is the wanted outcome, so switching off twice succeeds.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
      *error = DescribeFailure(kRunKeyPath, status);
      return false;
    }
    // Nothing is left to switch off; a failure here changes nothing the user sees.
    RegDeleteKeyValueW(root, kStartupApprovedKeyPath, kRunValueName);
    return true;
  }
  if (executable.empty()) {
    *error = "the program's own path is unknown";
    return false;
  }
  // The size passed below is in bytes and includes the closing null: a command of 40 units takes
  // 82 bytes.
  const std::wstring command = StartAtLoginCommand(executable);
  // RegSetKeyValueW creates the key when it is missing.
  const LSTATUS status =
      RegSetKeyValueW(root, kRunKeyPath, kRunValueName, REG_SZ, command.c_str(),
                      static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) {
    *error = DescribeFailure(kRunKeyPath, status);
    return false;
  }
  // Without this step the new Run value would be in place but still overruled. If it fails, the
  // Run value stays written although the call reports an error.
  if (SwitchedOffInStartupList(root)) {
    const LSTATUS lifted = RegDeleteKeyValueW(root, kStartupApprovedKeyPath, kRunValueName);
    if (lifted != ERROR_SUCCESS && lifted != ERROR_FILE_NOT_FOUND) {
      *error = DescribeFailure(kStartupApprovedKeyPath, lifted);
      return false;
    }
  }
  return true;
}

std::wstring RunningExecutable() {
  std::vector<wchar_t> path(MAX_PATH);
  while (path.size() <= 32768) {
    const DWORD units = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (units == 0) return {};
    // A result as large as the buffer means the path was cut off, so the loop doubles the buffer
    // and asks again.
    if (units < path.size()) return std::wstring(path.data(), units);
    path.resize(path.size() * 2);
  }
  return {};
}

void RegisterStartAtLoginChannel(engine::BinaryMessenger* messenger, HKEY root) {
  engine::MethodChannel(messenger, kStartAtLoginChannelName)
      .SetMethodCallHandler(
          [root](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            if (call.method == "isEnabled") {
              result->Success(engine::EncodableValue(IsStartAtLoginEnabled(root)));
            } else if (call.method == "setEnabled") {
              // Null for a missing argument or one of another type, which is refused before the
              // registry is touched.
              const auto* enabled = call.arguments.TryAs<bool>();
              if (enabled == nullptr) return result->Error("bad_arguments", "a bool is expected");
              std::string error;
              if (SetStartAtLogin(root, *enabled, RunningExecutable(), &error)) {
                result->Success();
              } else {
                result->Error("io", error);
              }
            } else {
              result->NotImplemented();
            }
          });
}

}  // namespace tavrin::host
