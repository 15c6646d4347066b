// BinaryMessenger on the Qt event loop of the thread that created it (the UI thread).
//
// On its own a messenger is both ends of its channels: what it sends reaches the handlers
// installed on it. Two linked messengers are the two ends of one set of channels, as between the
// host and the app: what one sends reaches the handlers of the other, so each side may install a
// handler on the same channel for the calls that come from the other side.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "tavrin/engine/binary_messenger.h"

namespace tavrin::engine {

class QtBinaryMessenger : public BinaryMessenger {
 public:
  QtBinaryMessenger();
  ~QtBinaryMessenger() override;

  void Send(const std::string& channel, const uint8_t* message, size_t size,
            BinaryReply reply) const override;
  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) override;

  // Makes `a` and `b` each other's far end. Both must outlive every message sent between them;
  // a message to a far end that is gone is dropped unanswered.
  static void Link(QtBinaryMessenger& a, QtBinaryMessenger& b);

  struct State;  // shared with pending deliveries, which hold it weakly

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tavrin::engine
