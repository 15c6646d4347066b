// Work that every caller needs once, such as a token refresh, runs through a SingleFlight.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "core/async/capture.h"
#include "core/async/completion.h"

namespace tavrin {

// Callers that arrive while a run is in flight join it and all get its value or its error; the
// first call after it ends starts a new run.
template <typename T>
class SingleFlight {
 public:
  // `work` starts a run when none is in flight and is ignored otherwise.
  template <detail::TaskFactory Work>
  QCoro::Task<T> run(Work work) {
    static_assert(std::is_same_v<detail::JobValue<Work>, T>, "the work must produce a T");
    auto current = _slot->current;
    if (!current) {
      current = detail::Completion<T>::create();
      _slot->current = current;
      fly(_slot, current, std::move(work));
    }
    co_return co_await current->wait();
  }

  bool isRunning() const { return _slot->current != nullptr; }

 private:
  using Run = detail::Completion<T>;
  // Shared with the flying run, which may outlive this object.
  struct Slot {
    std::shared_ptr<Run> current;
  };

  template <typename Work>
  static QCoro::Task<> fly(std::shared_ptr<Slot> slot, std::shared_ptr<Run> run, Work work) {
    auto result = co_await detail::capture(work);
    // Cleared before the callers resume, so any of them calling again starts afresh.
    if (slot->current == run) slot->current.reset();
    result.passTo(*run);
  }

  std::shared_ptr<Slot> _slot = std::make_shared<Slot>();
};

}  // namespace tavrin
