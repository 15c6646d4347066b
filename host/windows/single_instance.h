// One running copy per user and session. The first start holds a named mutex for its whole life
// and marks its window; a later start finds the mutex taken, asks the marked window to come
// forward and ends. Everything here runs before the engine is started.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>

namespace tavrin::host {

// "TavrinVpn-<the user's SID>", or the user's name where the SID cannot be read: two users of one
// session (one started with "Run as") are two instances.
std::wstring InstanceName();

// Holds the mutex "Local\<name>" (the session's namespace) until destroyed.
class InstanceLock {
 public:
  enum class Role {
    kPrimary,    // this copy created the mutex
    kSecondary,  // another copy holds it
    kFailed,     // it could be neither created nor found (see error())
  };

  InstanceLock() = default;
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  static InstanceLock Acquire(const std::wstring& name);

  Role role() const { return role_; }
  DWORD error() const { return error_; }

 private:
  HANDLE mutex_ = nullptr;
  Role role_ = Role::kFailed;
  DWORD error_ = 0;
};

// The message a later start sends to the running copy's window; the window comes forward and
// answers kInstanceShowAnswer.
UINT InstanceShowMessage();
inline constexpr LRESULT kInstanceShowAnswer = 0x7456;

// Looks for the window of the running copy of `name` (by the host's window class and the mark
// Win32Window::MarkAsInstance leaves) until `limit` passes, since that copy may itself still be
// starting, and brings it forward: it lets that copy take the foreground this start was given,
// then asks its window to restore itself and come to the front. True when the window was found.
bool BringRunningInstanceForward(const std::wstring& name, std::chrono::milliseconds limit);

}  // namespace tavrin::host
