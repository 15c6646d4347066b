#include "tavrin/engine/qt/qt_binary_messenger.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <memory>
#include <vector>

namespace tavrin::engine {

struct QtBinaryMessenger::State {
  std::map<std::string, std::shared_ptr<BinaryMessageHandler>> handlers;
  // The linked messenger whose handlers this one's messages reach; none: its own.
  std::weak_ptr<State> far_end;
  bool linked = false;
};

namespace {

using Bytes = std::vector<uint8_t>;

// Runs `fn` in a later turn of the event loop of the thread that owns `state`, from any thread.
// Holding only a weak reference means nothing runs after the messenger is destroyed.
template <typename Fn>
void Post(const std::weak_ptr<QtBinaryMessenger::State>& weak, Fn fn) {
  // The application object outlives every messenger; it carries deliveries from other threads.
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  // Qt's event queue orders everything this thread did before the post before the task runs, but
  // with locks of its own that ThreadSanitizer cannot see into (Qt is not built with it). The
  // release and acquire on `posted` state the same order in a form it can see.
  auto posted = std::make_shared<std::atomic_bool>(false);
  auto task = [weak, fn = std::move(fn), posted]() mutable {
    if (!posted->load(std::memory_order_acquire)) return;
    if (auto state = weak.lock()) fn(*state);
  };
  posted->store(true, std::memory_order_release);
  QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

Bytes Copy(const uint8_t* data, size_t size) {
  return data == nullptr || size == 0 ? Bytes() : Bytes(data, data + size);
}

void Deliver(const BinaryReply& reply, const Bytes& bytes) {
  if (reply) reply(bytes.empty() ? nullptr : bytes.data(), bytes.size());
}

}  // namespace

QtBinaryMessenger::QtBinaryMessenger() : state_(std::make_shared<State>()) {}

QtBinaryMessenger::~QtBinaryMessenger() = default;

void QtBinaryMessenger::Send(const std::string& channel, const uint8_t* message, size_t size,
                             BinaryReply reply) const {
  std::weak_ptr<State> sender = state_;
  std::weak_ptr<State> receiver = state_->linked ? state_->far_end : state_;
  Post(receiver, [sender, channel, bytes = Copy(message, size),
                  reply = std::move(reply)](State& state) mutable {
    auto it = state.handlers.find(channel);
    if (it == state.handlers.end()) {
      Deliver(reply, {});
      return;
    }
    // Keep the handler alive even if it removes itself while running.
    std::shared_ptr<BinaryMessageHandler> handler = it->second;
    auto answered = std::make_shared<std::atomic_bool>(false);
    BinaryReply to_sender = [sender, reply = std::move(reply), answered](const uint8_t* data,
                                                                         size_t n) {
      if (answered->exchange(true)) return;
      // The answer reaches the sender on the UI thread, in a later turn, whoever replies.
      Post(sender, [reply, bytes = Copy(data, n)](State&) { Deliver(reply, bytes); });
    };
    (*handler)(bytes.empty() ? nullptr : bytes.data(), bytes.size(), std::move(to_sender));
  });
}

void QtBinaryMessenger::Link(QtBinaryMessenger& a, QtBinaryMessenger& b) {
  a.state_->far_end = b.state_;
  a.state_->linked = true;
  b.state_->far_end = a.state_;
  b.state_->linked = true;
}

void QtBinaryMessenger::SetMessageHandler(const std::string& channel,
                                          BinaryMessageHandler handler) {
  if (handler) {
    state_->handlers[channel] = std::make_shared<BinaryMessageHandler>(std::move(handler));
  } else {
    state_->handlers.erase(channel);
  }
}

}  // namespace tavrin::engine
