// Time as services see it, injected so that tests move it by hand instead of sleeping.
#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <chrono>
#include <functional>
#include <memory>

namespace tavrin {

// A scheduled callback; destroying the handle cancels it, also from inside the callback.
class ClockTimer {
 public:
  virtual ~ClockTimer() = default;
};

// "Now" and timers: services take a Clock& so that tests can pass a FakeClock.
class Clock {
 public:
  using Duration = std::chrono::milliseconds;

  virtual ~Clock() = default;

  // The current instant in UTC.
  virtual QDateTime now() const = 0;
  qint64 millisecondsSinceEpoch() const { return now().toMSecsSinceEpoch(); }

  // Calls `callback` once, `delay` from now. An error escaping it is reported as unhandled.
  [[nodiscard]] virtual std::unique_ptr<ClockTimer> singleShot(Duration delay,
                                                               std::function<void()> callback) = 0;
  // Calls `callback` every `interval` until the handle goes.
  [[nodiscard]] virtual std::unique_ptr<ClockTimer> every(Duration interval,
                                                          std::function<void()> callback) = 0;

  // Completes `delay` from now.
  QCoro::Task<> sleep(Duration delay);

  // The wall clock and Qt timers of the running event loop.
  static Clock& system();
};

}  // namespace tavrin
