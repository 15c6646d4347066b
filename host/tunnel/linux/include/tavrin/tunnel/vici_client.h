// A blocking client of the strongSwan daemon's control socket (VICI), for the tunnel driver's
// worker threads. Every call takes a deadline and never waits past it.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "tavrin/tunnel/vici_message.h"

namespace tavrin::tunnel {

using ViciClock = std::chrono::steady_clock;
using ViciDeadline = ViciClock::time_point;

struct ViciError {
  enum class Kind {
    none,
    noDaemon,        // no socket at the path, or nobody listening on it
    accessDenied,    // the socket exists but we may not use it
    closed,          // the daemon closed the connection or the transfer failed
    timeout,         // no answer before the deadline
    malformed,       // the daemon sent bytes that are not a valid packet
    unexpected,      // a valid packet that does not fit the exchange
    unknownCommand,  // the daemon does not know the command
    unknownEvent,    // the daemon does not know the event
    encoding,        // the request cannot be encoded (a name or value too long)
  };
  Kind kind = Kind::none;
  std::string detail;  // for the developer: what went wrong, never a request's content

  explicit operator bool() const { return kind != Kind::none; }
};

class ViciClient {
 public:
  using EventHandler = std::function<void(const ViciSection&)>;

  ViciClient() = default;
  ~ViciClient();
  ViciClient(const ViciClient&) = delete;
  ViciClient& operator=(const ViciClient&) = delete;

  ViciError Open(const std::string& socket_path, ViciDeadline deadline);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

  // Sends the command and waits for its response. With `stream_event`, registers for that event
  // first and hands each such event that arrives before the response to `on_event` (the daemon
  // streams list answers so), then unregisters. A request carrying a secret is wiped by the caller;
  // the bytes sent are wiped here.
  ViciError Call(std::string_view command, const ViciSection& request, ViciDeadline deadline,
                 ViciSection* response, std::string_view stream_event = {},
                 const EventHandler& on_event = {});

  // For a connection that only watches: registers for `event`, then NextEvent hands over each one
  // as it arrives. A NextEvent that meets its deadline answers `timeout` and the connection stays
  // open, so a watcher can wake up now and then to see whether it should stop.
  ViciError Listen(std::string_view event, ViciDeadline deadline);
  ViciError NextEvent(ViciDeadline deadline, std::string* name, ViciSection* message);

 private:
  ViciError Send(const ViciPacket& packet, ViciDeadline deadline);
  ViciError Receive(ViciPacket* packet, ViciDeadline deadline, bool close_on_timeout = true);
  // Registers or unregisters and waits for the confirmation, passing events by.
  ViciError Subscribe(ViciPacketType type, std::string_view event, ViciDeadline deadline,
                      const EventHandler& on_event);

  int fd_ = -1;
  ViciFrameReader reader_;
};

}  // namespace tavrin::tunnel
