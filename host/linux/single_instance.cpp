/*
 * Elects one process per key by an flock on a file and lets later starts ask the winner, over a
 * Unix socket, to show its window. InstanceDirectory and InstanceKey supply the two parts of the
 * path, and Acquire turns them into a lock file and a socket. The winner passes its listening
 * descriptor to InstanceListener, which makes a self-deleting InstanceRequest per accepted
 * connection; a loser calls AskRunningInstanceToShow on the same socket path. The exchange is one
 * line each way: "show", with an optional space and token, answered by "shown". The listener must
 * end before the lock, which closes the descriptor it watches.
 */
#include "single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

namespace tavrin::host {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kShowRequest[] = "show";
constexpr char kShownReply[] = "shown\n";
// A request is one short line; anything longer is not from us.
constexpr std::size_t kMaxRequest = 600;
// With the longest token a request is 4 + 1 + 512 bytes plus the newline, 518 in all, so
// kMaxRequest never cuts off a valid one.
constexpr std::size_t kMaxToken = 512;
constexpr auto kRequestDeadline = std::chrono::seconds(5);

bool CheckDirectory(const std::string& path, uid_t uid, std::string* error) {
  struct stat info = {};
  // lstat does not follow a symbolic link, so a link to a good directory fails the directory test
  // below.
  if (::lstat(path.c_str(), &info) != 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    *error = path + " is not a directory";
    return false;
  }
  if (info.st_uid != uid) {
    *error = path + " belongs to another user";
    return false;
  }
  // The mask covers every group and other bit: 0700 passes, while 0750 leaves 050 and is refused.
  if ((info.st_mode & 077) != 0) {
    *error = path + " is open to other users";
    return false;
  }
  return true;
}

std::string Hex64(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Only printable ASCII without spaces travels as a token; anything else is dropped whole.
std::string SafeToken(const std::string& token) {
  if (token.size() > kMaxToken) return {};
  for (char c : token) {
    // Space and newline lie below 0x21, so a token can neither split nor end the request line
    // early. Bytes above 0x7f fail one of the two tests whether char is signed or not.
    if (c < 0x21 || c > 0x7e) return {};
  }
  return token;
}

bool FillAddress(const std::string& path, sockaddr_un* address, std::string* error) {
  *address = {};
  address->sun_family = AF_UNIX;
  // An equal length is refused too, because the copy below includes the terminating NUL.
  if (path.size() >= sizeof address->sun_path) {
    *error = path + ": the path is too long for a local socket";
    return false;
  }
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The kernel supplies these credentials, not the peer's own message. A failed query counts as a
// mismatch. Both ends of the connection use this check.
bool PeerIsUser(int fd, uid_t uid) {
  ucred credentials = {};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == uid;
}

}  // namespace

std::string InstanceDirectory(const char* runtime_dir, uid_t uid, const std::string& fallback_base,
                              std::string* error) {
  // Why the runtime folder was refused is dropped, since the fallback may still work; the caller
  // hears only of the fallback's failure.
  std::string ignored;
  if (runtime_dir != nullptr && runtime_dir[0] == '/' &&
      CheckDirectory(runtime_dir, uid, &ignored)) {
    return runtime_dir;
  }
  const std::string fallback = fallback_base + "/tavrin-vpn-" + std::to_string(uid);
  // An existing folder is the normal case after the first start; the check that follows decides
  // whether it is acceptable.
  if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = fallback + ": " + std::strerror(errno);
    return {};
  }
  if (!CheckDirectory(fallback, uid, error)) return {};
  return fallback;
}

std::string InstanceKey(const char* config_home, const char* home) {
  // Trailing slashes are cut before hashing, so "/home/a/.config/" and "/home/a/.config" give one
  // key; a lone "/" is kept.
  std::string folder;
  if (config_home != nullptr && config_home[0] == '/') {
    folder = config_home;
  } else {
    folder = std::string(home != nullptr ? home : "") + "/.config";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // FNV-1a: stable across builds, unlike std::hash, so an older and a newer copy agree.
  std::uint64_t hash = 14695981039346656037ull;
  // Bytes are taken as unsigned, so a non-ASCII path hashes alike whatever the sign of char. The
  // multiplication wraps modulo 2^64 by design.
  for (unsigned char c : folder) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return "tavrin-vpn-" + Hex64(hash);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept { *this = std::move(other); }

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    // What this object held is closed first, or its descriptors would leak when overwritten.
    Release();
    role_ = other.role_;
    socket_path_ = std::move(other.socket_path_);
    lock_fd_ = other.lock_fd_;
    listen_fd_ = other.listen_fd_;
    // The emptied source must hold no descriptors, or its destructor would close and unlink what
    // has just moved here.
    other.role_ = Role::kFailed;
    other.lock_fd_ = -1;
    other.listen_fd_ = -1;
  }
  return *this;
}

InstanceLock::~InstanceLock() { Release(); }

void InstanceLock::Release() {
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    // Only the holder of the lock removes the socket: a later primary has made its own.
    if (lock_fd_ >= 0) ::unlink(socket_path_.c_str());
  }
  // The lock is let go last. If it went before the unlink above, a new primary could bind its
  // socket in between and have it removed.
  if (lock_fd_ >= 0) ::close(lock_fd_);
  listen_fd_ = -1;
  lock_fd_ = -1;
}

InstanceLock InstanceLock::Acquire(const std::string& directory, const std::string& key,
                                   std::string* error) {
  // The role starts as kFailed, so each early return below reports failure unless it sets another
  // role.
  InstanceLock lock;
  lock.socket_path_ = directory + "/" + key + ".sock";
  sockaddr_un address;
  if (!FillAddress(lock.socket_path_, &address, error)) return lock;

  const std::string lock_path = directory + "/" + key + ".lock";
  // Close-on-exec: a program the app starts must not keep the lock after the app has ended.
  lock.lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock.lock_fd_ < 0) {
    *error = lock_path + ": " + std::strerror(errno);
    return lock;
  }
  // The kernel drops this lock when the process ends, even by a crash, so a leftover lock file
  // blocks nobody. Release leaves the file in place: removing it could let two starts lock
  // different files under one name.
  if (::flock(lock.lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    const int cause = errno;
    ::close(lock.lock_fd_);
    lock.lock_fd_ = -1;
    if (cause == EWOULDBLOCK) {
      lock.role_ = Role::kSecondary;
    } else {
      *error = lock_path + ": " + std::strerror(cause);
    }
    return lock;
  }

  // A socket left by a copy that crashed is stale: the lock says nobody listens on it.
  ::unlink(lock.socket_path_.c_str());
  // The socket must be non-blocking, because AcceptAll accepts until a call fails and would
  // otherwise stall the event loop.
  lock.listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (lock.listen_fd_ < 0 ||
      ::bind(lock.listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(lock.socket_path_.c_str(), 0600) != 0 || ::listen(lock.listen_fd_, 16) != 0) {
    *error = lock.socket_path_ + ": " + std::strerror(errno);
    // This comes after the message is built, as close and unlink may overwrite errno.
    lock.Release();
    return lock;
  }
  lock.role_ = Role::kPrimary;
  return lock;
}

bool AskRunningInstanceToShow(const std::string& socket_path, const std::string& activation_token,
                              std::chrono::milliseconds timeout, std::string* error) {
  sockaddr_un address;
  if (!FillAddress(socket_path, &address, error)) return false;
  // One deadline covers both the connection attempts and the reply: of 20 seconds, 6 spent
  // connecting leave 14 for the answer.
  const auto deadline = Clock::now() + timeout;
  int fd = -1;
  // The running copy takes the lock a moment before it listens; wait for it through that moment.
  for (;;) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      *error = std::strerror(errno);
      return false;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
    const int cause = errno;
    ::close(fd);
    // ENOENT fits the time before the primary binds and ECONNREFUSED the time between bind and
    // listen, so both are retried until the deadline. Causes outside this list end the attempt at
    // once.
    if ((cause != ENOENT && cause != ECONNREFUSED && cause != EAGAIN) || Clock::now() >= deadline) {
      *error = socket_path + ": " + std::strerror(cause);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!PeerIsUser(fd, ::getuid())) {
    ::close(fd);
    *error = socket_path + " is served by another user";
    return false;
  }

  std::string request = kShowRequest;
  const std::string token = SafeToken(activation_token);
  if (!token.empty()) request += " " + token;
  request += "\n";
  // MSG_NOSIGNAL makes a closed peer an ordinary error here instead of a SIGPIPE that would end
  // the process.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    *error = std::strerror(errno);
    ::close(fd);
    return false;
  }

  std::string reply;
  // The expected reply has 6 characters and sizeof counts the NUL, so reading stops at a newline
  // or at 7 bytes. An overlong reply then fails the exact comparison below.
  while (reply.find('\n') == std::string::npos && reply.size() < sizeof kShownReply) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd readable = {fd, POLLIN, 0};
    // The time left is tested first because a negative timeout would make poll wait forever.
    if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) <= 0) {
      *error = "the running copy did not answer";
      ::close(fd);
      return false;
    }
    char buffer[16];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (reply != kShownReply) {
    *error = "the running copy did not answer";
    return false;
  }
  return true;
}

namespace {

// One request from a later start: a line read without blocking, answered, then closed. A peer
// that says nothing is dropped after a while.
class InstanceRequest : public QObject {
 public:
  InstanceRequest(int fd, InstanceListener::ShowHandler on_show, QObject* parent)
      : QObject(parent), fd_(fd), on_show_(std::move(on_show)) {
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Read(); });
    // With this object as context, Qt drops the timer call if the request is already gone. Partial
    // input does not extend the deadline.
    QTimer::singleShot(kRequestDeadline, this, [this] { Finish(); });
  }
  ~InstanceRequest() override {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  void Read() {
    char buffer[256];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    // Nothing to read yet is no failure: the request stays open for the next activation or the
    // deadline.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got <= 0) return Finish();
    line_.append(buffer, static_cast<std::size_t>(got));
    const auto end = line_.find('\n');
    if (end == std::string::npos) {
      if (line_.size() > kMaxRequest) Finish();
      return;
    }
    const std::string request = line_.substr(0, end);
    const std::string prefix = std::string(kShowRequest) + " ";
    std::string token;
    // Searching only at position 0 makes this a prefix test: "show abc" yields "abc", while
    // "showabc" matches neither form and is closed unanswered.
    if (request.rfind(prefix, 0) == 0) {
      token = SafeToken(request.substr(prefix.size()));
    } else if (request != kShowRequest) {
      return Finish();
    }
    ::send(fd_, kShownReply, sizeof kShownReply - 1, MSG_NOSIGNAL);
    // The connection is closed before the handler runs, so the later start need not wait for the
    // window work. The handler is still valid here, since Finish only schedules deletion.
    Finish();
    if (on_show_) on_show_(token);
  }

  void Finish() {
    // The descriptor doubles as the finished mark, which makes a second call, as from the deadline
    // after a read, harmless.
    if (fd_ < 0) return;
    // The notifier stops before the close, so it never watches a closed number that the system may
    // reuse.
    notifier_->setEnabled(false);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    deleteLater();
  }

  int fd_;
  InstanceListener::ShowHandler on_show_;
  QSocketNotifier* notifier_;
  std::string line_;
};

}  // namespace

InstanceListener::InstanceListener(int listen_fd, ShowHandler on_show, QObject* parent)
    : QObject(parent), listen_fd_(listen_fd), on_show_(std::move(on_show)) {
  notifier_ = new QSocketNotifier(listen_fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { AcceptAll(); });
}

void InstanceListener::AcceptAll() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ServeOne(fd);
  }
}

void InstanceListener::ServeOne(int fd) {
  if (!PeerIsUser(fd, ::getuid())) {
    ::close(fd);
    return;
  }
  // The request owns the descriptor from here and deletes itself when finished; as a child of the
  // listener it is also destroyed, and the descriptor closed, if the listener goes first.
  new InstanceRequest(fd, on_show_, this);
}

}  // namespace tavrin::host
