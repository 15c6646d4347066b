// A synchronous in-process messenger and a method-call helper for the Windows plugin tests.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "tavrin/engine/binary_messenger.h"
#include "tavrin/engine/method_channel.h"

namespace tavrin::plugins::testing {

// Delivers every message straight to the channel's handler; replies come straight back.
class TestMessenger : public engine::BinaryMessenger {
 public:
  // Runs the handler on the sender's thread before returning. A channel without a handler is
  // answered with a null, zero-length reply, so the sender still hears back.
  void Send(const std::string& channel, const uint8_t* message, size_t size,
            engine::BinaryReply reply) const override {
    const auto found = handlers_.find(channel);
    if (found == handlers_.end()) {
      if (reply) reply(nullptr, 0);
      return;
    }
    found->second(message, size, std::move(reply));
  }
  void SetMessageHandler(const std::string& channel,
                         engine::BinaryMessageHandler handler) override {
    // An empty handler unregisters the channel; a non-empty one replaces any earlier handler for
    // it.
    if (handler) {
      handlers_[channel] = std::move(handler);
    } else {
      handlers_.erase(channel);
    }
  }

 private:
  std::map<std::string, engine::BinaryMessageHandler> handlers_;
};

// With received still false, no answer came at all. An answer with neither success nor
// not_implemented set is an error, described by code and message.
struct Reply {
  bool received = false;
  bool not_implemented = false;
  bool success = false;
  engine::EncodableValue value;
  std::string code;
  std::optional<std::string> message;
};

// Calls `method` and returns what came back (the messenger answers synchronously).
inline Reply Call(engine::BinaryMessenger& messenger, const std::string& channel,
                  const std::string& method, const engine::EncodableValue& arguments) {
  // The lambdas write to this local by reference, so the handler must answer before InvokeMethod
  // returns. A later answer would write to a variable that no longer exists; plugins that answer
  // from a worker need a result that outlives the call. Error details are dropped.
  Reply reply;
  engine::MethodChannel(&messenger, channel)
      .InvokeMethod(method, arguments,
                    std::make_unique<engine::MethodResultFunctions>(
                        [&](const engine::EncodableValue& value) {
                          reply.received = reply.success = true;
                          reply.value = value;
                        },
                        [&](const std::string& code, const std::optional<std::string>& message,
                            const engine::EncodableValue&) {
                          reply.received = true;
                          reply.code = code;
                          reply.message = message;
                        },
                        [&] { reply.received = reply.not_implemented = true; }));
  return reply;
}

}  // namespace tavrin::plugins::testing
