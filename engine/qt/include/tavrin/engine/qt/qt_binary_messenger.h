// BinaryMessenger on the Qt event loop of the thread that created it (the UI thread).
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

  struct State;  // shared with pending deliveries, which hold it weakly

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tavrin::engine
