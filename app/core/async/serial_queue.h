// Jobs that must not overlap, such as writes to one store, run through a SerialQueue.
#pragma once

#include <memory>
#include <utility>

#include "core/async/capture.h"
#include "core/async/completion.h"

namespace tavrin {

// Runs jobs one after another in call order; each caller awaits its own job's value or error,
// and a failed job does not hold up the ones behind it.
class SerialQueue {
 public:
  template <detail::TaskFactory Job>
  QCoro::Task<detail::JobValue<Job>> run(Job job) {
    auto previous = std::exchange(_tail, detail::Completion<void>::create());
    const auto done = _tail;
    if (previous) co_await previous->wait();
    auto result = co_await detail::capture(job);
    // The tail absorbs a failure: the next job starts either way.
    done->setValue();
    co_return result.take();
  }

 private:
  // Set when the most recently queued job has ended.
  std::shared_ptr<detail::Completion<void>> _tail;
};

}  // namespace tavrin
