// Events that any number of listeners follow, such as state changes of a service.
#pragma once

#include <QTimer>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/async/spawn.h"

namespace tavrin {

// A listener's registration: cancel() or destruction stops its deliveries, even ones already sent.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : _cancel(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept : _cancel(std::exchange(other._cancel, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      _cancel = std::exchange(other._cancel, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { cancel(); }

  void cancel() {
    if (auto cancel = std::exchange(_cancel, nullptr)) cancel();
  }

 private:
  std::function<void()> _cancel;
};

// Delivers each sent value, in a later turn of the event loop and never from inside send(), to
// every listener registered when it was sent and still registered when it arrives.
template <typename T>
class Broadcast {
 public:
  using Listener = std::function<void(const T&)>;

  [[nodiscard]] Subscription listen(Listener listener) {
    auto entry = std::make_shared<Entry>(Entry{std::move(listener)});
    _entries->push_back(entry);
    return Subscription([entries = std::weak_ptr(_entries), entry] {
      entry->active = false;
      if (const auto list = entries.lock()) std::erase(*list, entry);
    });
  }

  void send(T value) {
    if (_entries->empty()) return;
    QTimer::singleShot(0, [recipients = *_entries, value = std::move(value)] {
      for (const auto& entry : recipients) {
        if (!entry->active) continue;
        try {
          entry->listener(value);
        } catch (...) {
          // An exception must not unwind through the event loop.
          reportUnhandledError(std::current_exception());
        }
      }
    });
  }

  int listenerCount() const { return static_cast<int>(_entries->size()); }

 private:
  struct Entry {
    Listener listener;
    bool active = true;
  };

  // Shared with subscriptions, which may outlive the broadcast.
  std::shared_ptr<std::vector<std::shared_ptr<Entry>>> _entries =
      std::make_shared<std::vector<std::shared_ptr<Entry>>>();
};

}  // namespace tavrin
