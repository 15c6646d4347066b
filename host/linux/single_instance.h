// One running copy per user and configuration. The first start holds a lock and listens on a
// local socket in a folder only its user can enter; a later start finds the lock taken, asks the
// running copy to show its window and ends. Everything here but `InstanceListener` is plain POSIX,
// so a second start decides before any of Qt is started.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <chrono>
#include <functional>
#include <string>

class QSocketNotifier;

namespace tavrin::host {

// The folder that holds the lock and the socket: the session's runtime folder when it is safe, or
// else `<fallback_base>/tavrin-vpn-<uid>`, created 0700. A folder that is not a real directory
// owned by `uid`, or that others may enter, is refused (empty result and `error`), so another user
// cannot plant a socket that a start would talk to.
std::string InstanceDirectory(const char* runtime_dir, uid_t uid, const std::string& fallback_base,
                              std::string* error);

// Tells copies apart by the configuration folder they use: two copies that would share
// preferences are one instance, two with different homes are not.
std::string InstanceKey(const char* config_home, const char* home);

// Holds the lock (and the listening socket) for the primary copy's whole life.
class InstanceLock {
 public:
  enum class Role {
    kPrimary,    // this copy holds the lock and listens
    kSecondary,  // another copy holds the lock
    kFailed,     // no lock could be taken or checked (see the error)
  };

  InstanceLock() = default;
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  static InstanceLock Acquire(const std::string& directory, const std::string& key,
                              std::string* error);

  Role role() const { return role_; }
  const std::string& socket_path() const { return socket_path_; }
  // The listening socket (non-blocking), owned by the lock; -1 unless primary.
  int listen_fd() const { return listen_fd_; }

 private:
  void Release();

  Role role_ = Role::kFailed;
  std::string socket_path_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
};

// From a second start: asks the copy listening at `socket_path` to show and raise its window,
// passing the desktop's activation token (may be empty). True once the copy confirmed; the copy
// may still be starting, so the wait is long.
bool AskRunningInstanceToShow(const std::string& socket_path, const std::string& activation_token,
                              std::chrono::milliseconds timeout, std::string* error);

// In the primary copy: answers each request from a later start by calling `on_show` with the
// activation token it brought. Requests from another user are refused.
class InstanceListener : public QObject {
 public:
  using ShowHandler = std::function<void(const std::string& activation_token)>;
  InstanceListener(int listen_fd, ShowHandler on_show, QObject* parent = nullptr);

 private:
  void AcceptAll();
  void ServeOne(int fd);

  int listen_fd_;
  ShowHandler on_show_;
  QSocketNotifier* notifier_;
};

}  // namespace tavrin::host
