/*
 * Talks to the strongSwan daemon over its local VICI socket, with a deadline on each exchange.
 * Open connects, Call sends a command and reads up to its response, and Listen followed by
 * NextEvent turns a connection into an event source. Send and Receive move whole packets, with
 * reader_ keeping bytes that do not yet make one. Errors that leave the stream out of step close
 * the connection, so the caller must Open again before further use.
 */
#include "tavrin/tunnel/vici_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace tavrin::tunnel {
namespace {

using Kind = ViciError::Kind;

ViciError Error(Kind kind, std::string detail) { return {kind, std::move(detail)}; }

std::string SystemText(int error) { return std::strerror(error); }

// Milliseconds left until `deadline` for poll(), at least 0.
int MillisecondsLeft(ViciDeadline deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ViciClock::now()).count();
  // A passed deadline must give 0, as poll() takes a negative timeout as endless: -250 becomes 0.
  // The upper bound of one hour, 3600000 ms, fits an int.
  return static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
}

// Waits until the socket is ready for `events`; false when the deadline passes first.
bool WaitFor(int fd, short events, ViciDeadline deadline) {
  // After a signal the time left is worked out anew, so interruptions do not extend the deadline.
  while (true) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, MillisecondsLeft(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return true;  // let the following call report the error
  }
}

}  // namespace

ViciClient::~ViciClient() { Close(); }

void ViciClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Drops any half-read packet, which would otherwise be joined to the first bytes of the next
  // connection.
  reader_ = ViciFrameReader();
}

ViciError ViciClient::Open(const std::string& socket_path, ViciDeadline deadline) {
  Close();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, since the last byte must stay the zero that ends
  // it.
  if (socket_path.empty() || socket_path.size() >= sizeof(address.sun_path)) {
    return Error(Kind::noDaemon, "the socket path is empty or too long");
  }
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Error(Kind::closed, "socket: " + SystemText(errno));
  int result;
  while ((result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address))) !=
         0) {
    if (errno == EINTR) continue;
    // A full backlog: a local socket does not queue the attempt, so try again until the deadline.
    if (errno != EAGAIN) break;
    if (ViciClock::now() >= deadline) {
      ::close(fd);
      return Error(Kind::timeout, "the daemon did not accept the connection");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (result != 0) {
    // Saved first because close() may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (error == EACCES || error == EPERM) return Error(Kind::accessDenied, SystemText(error));
    // No socket file, or a file nobody listens on. The kind matters to callers: the tunnel watch
    // takes noDaemon as proof that the tunnel is gone, but not other failures to open.
    if (error == ENOENT || error == ECONNREFUSED || error == ENOTDIR) {
      return Error(Kind::noDaemon, SystemText(error));
    }
    return Error(Kind::closed, "connect: " + SystemText(error));
  }
  // Set only once connected, so a failed Open leaves the client closed.
  fd_ = fd;
  return {};
}

ViciError ViciClient::Send(const ViciPacket& packet, ViciDeadline deadline) {
  if (fd_ < 0) return Error(Kind::closed, "not connected");
  std::string encoding_error;
  std::optional<std::string> bytes = FrameViciPacket(packet, &encoding_error);
  // Nothing was written yet, so the connection stays usable.
  if (!bytes) return Error(Kind::encoding, encoding_error);
  size_t sent = 0;
  ViciError error;
  while (sent < bytes->size()) {
    // MSG_NOSIGNAL makes a daemon that has gone show up as an error here instead of a SIGPIPE that
    // would end the process.
    const ssize_t written =
        ::send(fd_, bytes->data() + sent, bytes->size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written > 0) {
      // The socket may take only part of the frame; the loop goes on from the first unsent byte.
      sent += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitFor(fd_, POLLOUT, deadline)) continue;
      error = Error(Kind::timeout, "the daemon did not take the request");
    } else {
      error = Error(Kind::closed, "send: " + SystemText(errno));
    }
    break;
  }
  // The encoded frame may hold a password, so it is wiped whether or not sending worked.
  WipeBytes(*bytes);
  // Part of the frame may already be out, and the daemon would read the next request as its rest.
  if (error) Close();
  return error;
}

// With close_on_timeout the connection is given up, so that a late answer cannot be taken for the
// reply to the next command. Without it, the bytes read so far stay in reader_ and a later call
// continues from there.
ViciError ViciClient::Receive(ViciPacket* packet, ViciDeadline deadline, bool close_on_timeout) {
  if (fd_ < 0) return Error(Kind::closed, "not connected");
  char chunk[16384];
  while (true) {
    std::string reason;
    // The reader is asked before the socket, because one recv may have brought several packets.
    switch (reader_.Next(packet, &reason)) {
      case ViciFrameReader::Result::packet:
        return {};
      case ViciFrameReader::Result::error:
        Close();
        return Error(Kind::malformed, reason);
      case ViciFrameReader::Result::needMore:
        break;
    }
    if (!WaitFor(fd_, POLLIN, deadline)) {
      if (close_on_timeout) Close();
      return Error(Kind::timeout, "no answer from the daemon");
    }
    const ssize_t got = ::recv(fd_, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (got > 0) {
      reader_.Feed(std::string_view(chunk, static_cast<size_t>(got)));
    } else if (got == 0) {
      Close();
      return Error(Kind::closed, "the daemon closed the connection");
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      const int error = errno;
      Close();
      return Error(Kind::closed, "recv: " + SystemText(error));
    }
  }
}

// Serves both registering and unregistering, told apart by type. A refusal as unknown leaves the
// connection open, since the exchange itself was complete.
ViciError ViciClient::Subscribe(ViciPacketType type, std::string_view event, ViciDeadline deadline,
                                const EventHandler& on_event) {
  ViciPacket request;
  request.type = type;
  request.name = std::string(event);
  if (ViciError error = Send(request, deadline)) return error;
  while (true) {
    ViciPacket answer;
    if (ViciError error = Receive(&answer, deadline)) return error;
    switch (answer.type) {
      case ViciPacketType::eventConfirm:
        return {};
      case ViciPacketType::eventUnknown:
        return Error(Kind::unknownEvent, "the daemon does not know the event " + request.name);
      case ViciPacketType::event:
        // Events still in flight around an (un)registration.
        if (on_event && answer.name == event) on_event(answer.message);
        continue;
      default:
        Close();
        return Error(Kind::unexpected, "an unexpected packet while (un)registering");
    }
  }
}

ViciError ViciClient::Call(std::string_view command, const ViciSection& request,
                           ViciDeadline deadline, ViciSection* response,
                           std::string_view stream_event, const EventHandler& on_event) {
  // Registration has to be confirmed before the command is sent, or the first streamed events
  // could be lost.
  if (!stream_event.empty()) {
    if (ViciError error =
            Subscribe(ViciPacketType::eventRegister, stream_event, deadline, on_event)) {
      return error;
    }
  }
  ViciPacket packet;
  packet.type = ViciPacketType::commandRequest;
  packet.name = std::string(command);
  packet.message = request;
  ViciError error = Send(packet, deadline);
  // Wipes this copy of the request as soon as it is sent, as it may carry secrets; the caller's
  // own request is left as it was.
  packet.message.Wipe();
  if (error) return error;
  while (true) {
    ViciPacket answer;
    if ((error = Receive(&answer, deadline))) return error;
    if (answer.type == ViciPacketType::event) {
      if (on_event && answer.name == stream_event) on_event(answer.message);
      continue;
    }
    if (answer.type == ViciPacketType::commandUnknown) {
      // Leaves the loop instead of returning, so that the stream event is still unregistered
      // below.
      error = Error(Kind::unknownCommand, "the daemon does not know the command " + packet.name);
      break;
    }
    if (answer.type != ViciPacketType::commandResponse) {
      Close();
      return Error(Kind::unexpected, "an unexpected packet instead of the command's response");
    }
    if (response != nullptr) *response = std::move(answer.message);
    break;
  }
  if (!stream_event.empty()) {
    if (ViciError unsubscribed =
            Subscribe(ViciPacketType::eventUnregister, stream_event, deadline, on_event)) {
      // The answer is in hand; a connection that cannot unregister is not used again.
      Close();
      // The command itself worked, so its result is reported as a success although the connection
      // is now closed.
      if (!error) return {};
    }
  }
  return error;
}

// Without a handler, events that arrive before the confirmation are dropped, so a caller should
// look at the current state after registering, as TunnelProtection does.
ViciError ViciClient::Listen(std::string_view event, ViciDeadline deadline) {
  return Subscribe(ViciPacketType::eventRegister, event, deadline, {});
}

ViciError ViciClient::NextEvent(ViciDeadline deadline, std::string* name, ViciSection* message) {
  ViciPacket packet;
  // Quiet periods are normal here, so a timeout keeps the connection and its registrations; name
  // and message are then left untouched.
  if (ViciError error = Receive(&packet, deadline, false)) return error;
  if (packet.type != ViciPacketType::event) {
    Close();
    return Error(Kind::unexpected, "an unexpected packet while waiting for events");
  }
  *name = std::move(packet.name);
  *message = std::move(packet.message);
  return {};
}

}  // namespace tavrin::tunnel
