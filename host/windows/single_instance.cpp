#include "single_instance.h"

// sddl.h needs windows.h first.
#include <sddl.h>

#include <thread>
#include <utility>
#include <vector>

#include "win32_window.h"

namespace tavrin::host {
namespace {

std::wstring UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  std::wstring sid;
  if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      sid = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return sid;
}

std::wstring UserName() {
  wchar_t name[257] = {};
  DWORD units = 257;
  return GetUserNameW(name, &units) ? std::wstring(name) : std::wstring();
}

HWND FindInstanceWindow(const std::wstring& name) {
  HWND candidate = nullptr;
  while ((candidate = FindWindowExW(nullptr, candidate, kWindowClassName, nullptr)) != nullptr) {
    if (GetPropW(candidate, name.c_str()) != nullptr) return candidate;
  }
  return nullptr;
}

}  // namespace

std::wstring InstanceName() {
  const std::wstring sid = UserSid();
  if (!sid.empty()) return L"TavrinVpn-" + sid;
  // Backslashes would name a folder of the object namespace.
  std::wstring user = UserName();
  for (wchar_t& unit : user) {
    if (unit == L'\\') unit = L'_';
  }
  return L"TavrinVpn-user-" + user;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : mutex_(std::exchange(other.mutex_, nullptr)), role_(other.role_), error_(other.error_) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (mutex_ != nullptr) CloseHandle(mutex_);
    mutex_ = std::exchange(other.mutex_, nullptr);
    role_ = other.role_;
    error_ = other.error_;
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (mutex_ != nullptr) CloseHandle(mutex_);
}

InstanceLock InstanceLock::Acquire(const std::wstring& name) {
  InstanceLock lock;
  // Never owned, only held open: the name exists exactly as long as some copy holds it, and a
  // copy that crashed lets go of it with its process.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
  const DWORD error = GetLastError();
  if (mutex != nullptr && error != ERROR_ALREADY_EXISTS) {
    lock.mutex_ = mutex;
    lock.role_ = Role::kPrimary;
    return lock;
  }
  if (mutex != nullptr) CloseHandle(mutex);
  // Access denied: it exists, made by a copy running with other rights (elevated, say).
  if (mutex != nullptr || error == ERROR_ACCESS_DENIED) {
    lock.role_ = Role::kSecondary;
  } else {
    lock.error_ = error;
  }
  return lock;
}

UINT InstanceShowMessage() {
  static const UINT message = RegisterWindowMessageW(L"TavrinVpn.BringForward");
  return message;
}

bool BringRunningInstanceForward(const std::wstring& name, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  HWND window = FindInstanceWindow(name);
  while (window == nullptr) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    window = FindInstanceWindow(name);
  }
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  // This start holds the foreground right the user's click gave it; the running copy may use it.
  AllowSetForegroundWindow(process);
  DWORD_PTR answer = 0;
  if (SendMessageTimeoutW(window, InstanceShowMessage(), 0, 0, SMTO_ABORTIFHUNG, 5000, &answer) &&
      answer == static_cast<DWORD_PTR>(kInstanceShowAnswer)) {
    return true;
  }
  // A copy that does not answer (hung, or another build): bring its window forward from here.
  ShowWindowAsync(window, SW_RESTORE);
  SetForegroundWindow(window);
  return true;
}

}  // namespace tavrin::host
