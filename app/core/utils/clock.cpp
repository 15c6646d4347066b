/*
 * Runs callbacks on Qt timers behind the Clock interface. One-shot and repeating requests share
 * one handle type that owns its QTimer, and sleep turns a one-shot into something a coroutine can
 * await. Timers fire only while their thread's event loop runs.
 */
#include "core/utils/clock.h"

#include <QTimer>
#include <utility>

#include "core/async/completion.h"
#include "core/async/spawn.h"

namespace tavrin {
namespace {

class QtClockTimer final : public ClockTimer {
 public:
  QtClockTimer(Clock::Duration delay, bool repeating, std::function<void()> callback)
      : _timer(new QTimer()) {
    _timer->setSingleShot(!repeating);
    QObject::connect(_timer, &QTimer::timeout, _timer, [callback = std::move(callback)] {
      try {
        callback();
      } catch (...) {
        // An exception must not unwind through the event loop.
        reportUnhandledError(std::current_exception());
      }
    });
    _timer->start(delay);
  }

  ~QtClockTimer() override {
    // The callback itself may be what destroys this handle, so the timer goes once it returns.
    _timer->stop();
    // Cuts the callback off now, as the QTimer itself lives on until the deferred delete runs.
    _timer->disconnect();
    _timer->deleteLater();
  }

  QtClockTimer(const QtClockTimer&) = delete;
  QtClockTimer& operator=(const QtClockTimer&) = delete;

 private:
  // Owned, but raw: a unique_ptr would delete the timer while it may still be emitting timeout.
  QTimer* _timer;
};

class SystemClock final : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

  std::unique_ptr<ClockTimer> singleShot(Duration delay, std::function<void()> callback) override {
    return std::make_unique<QtClockTimer>(delay, false, std::move(callback));
  }

  std::unique_ptr<ClockTimer> every(Duration interval, std::function<void()> callback) override {
    return std::make_unique<QtClockTimer>(interval, true, std::move(callback));
  }
};

}  // namespace

QCoro::Task<> Clock::sleep(Duration delay) {
  auto woken = detail::Completion<void>::create();
  // Kept in a local across the wait, since dropping the handle would cancel the timer and nothing
  // would complete `woken`.
  const auto timer = singleShot(delay, [woken] { woken->setValue(); });
  co_await woken->wait();
}

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

}  // namespace tavrin
