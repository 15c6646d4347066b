// A stand-in for the strongSwan daemon on a real UNIX socket: it speaks the control protocol with
// our own codec, records every command, keeps a list of SAs and answers like the daemon unless a
// test scripts another answer.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tavrin/tunnel/strongswan_tunnel_driver.h"
#include "tavrin/tunnel/vici_message.h"

namespace tavrin::test {

// Runs one accepting thread and one thread per connection, while the test calls in from its own.
// mutex_ guards the script, the SAs and the recorded state; write_mutex_ keeps packets whole on
// the wire. Serve() reads a request, records it, takes the answer from the script or from
// DefaultReply(), and sends events before the response.
class FakeViciDaemon {
 public:
  struct Request {
    std::string command;
    tunnel::ViciSection message;
    std::string raw;  // the packet as it arrived
  };

  // A scripted answer: log lines and events first, then the response, the "unknown command"
  // answer, raw bytes, or nothing at all.
  struct Reply {
    std::vector<std::string> log;  // sent as control-log events
    tunnel::ViciSection response;
    bool unknown = false;
    std::optional<std::string> raw;
    bool silent = false;
  };
  using Script = std::function<std::optional<Reply>(const Request&)>;

  explicit FakeViciDaemon(std::string path) : path_(std::move(path)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.c_str(), path_.size());
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listener_, 16);
    // The socket is already listening at this point, so a client that connects right after
    // construction waits in the backlog until the thread accepts it.
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~FakeViciDaemon() {
    // The order matters: set the flag, then shut the listener down, which wakes the blocked
    // accept4().
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    // Once the acceptor has ended, connections_ and threads_ no longer grow, and the loops below
    // see them complete.
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      for (const int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    }
    // Joined without holding mutex_, which a serving thread may still need. The descriptors are
    // closed afterwards, so their numbers cannot be reused while a thread is still reading from
    // them.
    for (auto& thread : threads_) thread.join();
    for (const int fd : connections_) ::close(fd);
    ::close(listener_);
    ::unlink(path_.c_str());
  }

  void setScript(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
  }

  // Sets what "list-sas" reports until the next default "initiate" or "terminate" replaces or
  // clears it.
  void setSas(std::vector<tunnel::ViciSection> sas) {
    std::lock_guard lock(mutex_);
    sas_ = std::move(sas);
  }

  std::vector<Request> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // Sends `message` as the event `name` to every connection registered for it, as the daemon does
  // when an SA comes or goes.
  void emitEvent(const std::string& name, const tunnel::ViciSection& message) {
    // The receivers are collected under the lock and written to after it is released, so a slow
    // socket does not block the threads that record requests.
    std::vector<int> listeners;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [fd, events] : registrations_) {
        if (events.count(name)) listeners.push_back(fd);
      }
    }
    for (const int fd : listeners) Send(fd, tunnel::ViciPacketType::event, name, message);
  }

  // Registration happens on a connection's thread. A test can wait for this before calling
  // emitEvent(), since an event sent earlier reaches nobody.
  bool hasListener(const std::string& event) {
    std::lock_guard lock(mutex_);
    for (const auto& [fd, events] : registrations_) {
      if (events.count(event)) return true;
    }
    return false;
  }

  std::vector<std::string> commands() {
    std::vector<std::string> names;
    for (const auto& request : requests()) names.push_back(request.command);
    return names;
  }

  // An empty child_state gives an IKE SA whose "child-sas" section is present but has no entries.
  static tunnel::ViciSection Sa(const std::string& ike_state, const std::string& child_state) {
    tunnel::ViciSection sa;
    sa.Add("uniqueid", "1").Add("state", ike_state);
    tunnel::ViciSection& children = sa.AddSection("child-sas");
    if (!child_state.empty()) children.AddSection("child-1").Add("state", child_state);
    return sa;
  }

  static tunnel::ViciSection Success() {
    tunnel::ViciSection response;
    response.Add("success", "yes");
    return response;
  }

  static tunnel::ViciSection Failure(const std::string& errmsg) {
    tunnel::ViciSection response;
    response.Add("success", "no").Add("errmsg", errmsg);
    return response;
  }

 private:
  void AcceptLoop() {
    while (!stopping_) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      // Held until the thread is stored: a new Serve() that needs the lock waits until both lists
      // are up to date.
      std::lock_guard lock(mutex_);
      connections_.push_back(fd);
      threads_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  bool Write(int fd, const std::string& bytes) {
    std::lock_guard lock(write_mutex_);
    size_t sent = 0;
    while (sent < bytes.size()) {
      // send() may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
      // into an error return; otherwise SIGPIPE could end the test process.
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  bool Send(int fd, tunnel::ViciPacketType type, std::string name = {},
            tunnel::ViciSection message = {}) {
    tunnel::ViciPacket packet;
    packet.type = type;
    packet.name = std::move(name);
    packet.message = std::move(message);
    return Write(fd, *tunnel::FrameViciPacket(packet));
  }

  // Answers from the fake's own SA list, so commands affect later ones: after "initiate",
  // "list-sas" reports one established SA, and after "terminate" none. The SAs go out through
  // list_events because they travel as events, not in the response.
  Reply DefaultReply(const Request& request, std::vector<tunnel::ViciSection>* list_events) {
    Reply reply;
    std::lock_guard lock(mutex_);
    if (request.command == "version") {
      reply.response.Add("daemon", "charon").Add("version", "5.9.8");
    } else if (request.command == "list-sas") {
      for (const auto& sa : sas_) {
        tunnel::ViciSection event;
        event.AddSection(tunnel::kTunnelConnectionName) = sa;
        list_events->push_back(event);
      }
    } else if (request.command == "initiate") {
      sas_ = {Sa("ESTABLISHED", "INSTALLED")};
      reply.response = Success();
    } else if (request.command == "terminate") {
      sas_.clear();
      reply.response = Success();
    } else if (request.command == "load-conn" || request.command == "load-shared" ||
               request.command == "unload-conn" || request.command == "unload-shared" ||
               request.command == "install" || request.command == "uninstall") {
      reply.response = Success();
    } else {
      reply.unknown = true;
    }
    return reply;
  }

  void Serve(int fd) {
    tunnel::ViciFrameReader reader;
    std::set<std::string> registered;
    char chunk[4096];
    while (true) {
      tunnel::ViciPacket packet;
      // Packets already buffered are handled before the next recv(), as one chunk may hold several
      // packets or only part of one.
      const auto result = reader.Next(&packet);
      if (result == tunnel::ViciFrameReader::Result::error) return;
      if (result == tunnel::ViciFrameReader::Result::needMore) {
        const ssize_t got = ::recv(fd, chunk, sizeof(chunk), 0);
        if (got <= 0) return;
        reader.Feed(std::string_view(chunk, static_cast<size_t>(got)));
        continue;
      }
      if (packet.type == tunnel::ViciPacketType::eventRegister) {
        registered.insert(packet.name);
        {
          std::lock_guard lock(mutex_);
          // Stored before the confirmation is sent, so an event emitted once the client has seen
          // the confirmation finds its registration.
          registrations_[fd] = registered;
        }
        Send(fd, tunnel::ViciPacketType::eventConfirm);
        continue;
      }
      if (packet.type == tunnel::ViciPacketType::eventUnregister) {
        registered.erase(packet.name);
        {
          std::lock_guard lock(mutex_);
          registrations_[fd] = registered;
        }
        Send(fd, tunnel::ViciPacketType::eventConfirm);
        continue;
      }
      Request request{packet.name, packet.message, *tunnel::EncodeViciPacket(packet)};
      Script script;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        // Copied so that it runs without the lock; a script may then call setSas() or requests()
        // without deadlocking on the non-recursive mutex.
        script = script_;
      }
      std::vector<tunnel::ViciSection> list_events;
      // A script that returns nullopt leaves the request to DefaultReply(). One that answers
      // "initiate" itself bypasses it, and the SA list stays unchanged.
      std::optional<Reply> scripted = script ? script(request) : std::nullopt;
      const Reply reply = scripted ? *scripted : DefaultReply(request, &list_events);
      if (reply.silent) continue;
      if (reply.raw) {
        Write(fd, *reply.raw);
        continue;
      }
      // Events go out before the response, and just to a connection that registered for them;
      // without a registration they are dropped.
      for (const auto& event : list_events) {
        if (registered.count("list-sa")) Send(fd, tunnel::ViciPacketType::event, "list-sa", event);
      }
      for (const auto& line : reply.log) {
        tunnel::ViciSection event;
        event.Add("group", "IKE").Add("level", "1").Add("msg", line);
        if (registered.count("control-log")) {
          Send(fd, tunnel::ViciPacketType::event, "control-log", event);
        }
      }
      if (reply.unknown) {
        Send(fd, tunnel::ViciPacketType::commandUnknown);
      } else {
        Send(fd, tunnel::ViciPacketType::commandResponse, {}, reply.response);
      }
    }
  }

  std::string path_;
  int listener_ = -1;
  std::atomic_bool stopping_ = false;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
  Script script_;
  std::vector<tunnel::ViciSection> sas_;
  std::vector<Request> requests_;
  std::map<int, std::set<std::string>> registrations_;
  std::mutex write_mutex_;  // events from a test interleave with a connection's answers
};

}  // namespace tavrin::test
