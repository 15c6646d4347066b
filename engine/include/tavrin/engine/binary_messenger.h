// Named byte channels between the app and the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tavrin::engine {

// Called once with the reply bytes; (nullptr, 0) is the empty reply ("not implemented").
using BinaryReply = std::function<void(const uint8_t* data, size_t size)>;
using BinaryMessageHandler =
    std::function<void(const uint8_t* message, size_t size, BinaryReply reply)>;

class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;

  // Delivers the message in a later turn of the event loop, never re-entrantly. A channel with no
  // handler gets the empty reply. The reply callback also runs on the event loop's thread.
  virtual void Send(const std::string& channel, const uint8_t* message, size_t size,
                    BinaryReply reply = nullptr) const = 0;

  // Installs or, with an empty handler, removes the handler of a channel. A handler may call its
  // reply from any thread; the reply reaches the sender on the event loop's thread.
  virtual void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

}  // namespace tavrin::engine
