// A clock for tests: time stands still until advance() moves it.
#pragma once

#include <QDate>
#include <QTime>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "core/async/spawn.h"
#include "core/utils/clock.h"

namespace tavrin {

// advance() fires every timer that falls due, in time order and each at its own instant, so timers
// that callbacks or woken coroutines schedule within the step fire too.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(const QDateTime& start = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC))
      : _state(std::make_shared<State>()) {
    _state->now = start.toMSecsSinceEpoch();
  }

  // Reported in UTC whatever time zone the start value had.
  QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(_state->now, Qt::UTC); }

  std::unique_ptr<ClockTimer> singleShot(Duration delay, std::function<void()> callback) override {
    return schedule(delay, 0, std::move(callback));
  }

  std::unique_ptr<ClockTimer> every(Duration interval, std::function<void()> callback) override {
    // A zero interval would fire forever within one step.
    const qint64 period = std::max<qint64>(interval.count(), 1);
    return schedule(Duration(period), period, std::move(callback));
  }

  void advance(Duration by) {
    // A negative step counts as zero, and a zero step still fires timers that are already due.
    const qint64 target = _state->now + std::max<qint64>(by.count(), 0);
    while (true) {
      auto& timers = _state->timers;
      // Searched afresh each round, because callbacks may add or cancel timers. On equal due times
      // the lower id, scheduled first, wins. With a 10 ms periodic timer and a 25 ms single shot,
      // advancing 30 ms from the start fires at 10, 20, 25 and 30.
      const auto next = std::min_element(timers.begin(), timers.end(), [](auto& a, auto& b) {
        return std::pair(a.due, a.id) < std::pair(b.due, b.id);
      });
      if (next == timers.end() || next->due > target) break;
      _state->now = std::max(_state->now, next->due);
      // This shared copy keeps the function alive while it runs, even if the callback destroys its
      // own timer.
      const auto callback = next->callback;
      // The entry is updated or erased before the call, since the callback may change the vector
      // and invalidate next. A periodic timer counts from its previous due time, so it does not
      // drift.
      if (next->period > 0) {
        next->due += next->period;
      } else {
        timers.erase(next);
      }
      try {
        (*callback)();
      } catch (...) {
        // A throwing callback does not stop the remaining timers.
        reportUnhandledError(std::current_exception());
      }
    }
    _state->now = target;
  }

  // A periodic timer counts until its handle is destroyed, a single shot until it fires.
  int pendingTimers() const { return static_cast<int>(_state->timers.size()); }

 private:
  struct Entry {
    quint64 id;
    qint64 due;
    qint64 period;  // 0 for a single shot
    std::shared_ptr<std::function<void()>> callback;
  };
  struct State {
    qint64 now = 0;
    quint64 nextId = 1;
    std::vector<Entry> timers;
  };

  class Timer final : public ClockTimer {
   public:
    Timer(std::weak_ptr<State> state, quint64 id) : _state(std::move(state)), _id(id) {}
    // Destroying the handle cancels the timer. After a single shot has fired no entry matches and
    // nothing happens; the weak pointer lets a handle outlive the clock.
    ~Timer() override {
      if (const auto state = _state.lock()) {
        std::erase_if(state->timers, [this](const Entry& entry) { return entry.id == _id; });
      }
    }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

   private:
    std::weak_ptr<State> _state;
    quint64 _id;
  };

  std::unique_ptr<ClockTimer> schedule(Duration delay, qint64 period,
                                       std::function<void()> callback) {
    // Ids only grow, so an old handle cannot remove a newer timer.
    const quint64 id = _state->nextId++;
    _state->timers.push_back({id, _state->now + std::max<qint64>(delay.count(), 0), period,
                              std::make_shared<std::function<void()>>(std::move(callback))});
    // The caller must keep the returned handle, or the timer is cancelled at once.
    return std::make_unique<Timer>(_state, id);
  }

  std::shared_ptr<State> _state;
};

}  // namespace tavrin
