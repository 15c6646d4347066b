// Bounding how long a caller waits for a task; the task itself always runs to its end.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/async/completion.h"
#include "core/utils/clock.h"
#include "core/utils/errors.h"

namespace tavrin {

// The limit passed before the awaited work finished.
TAVRIN_ERROR(TimeoutError, AppError)

// What waitAtMost returns: whether a void task finished, or the value of one that did.
template <typename T>
using WaitResult = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

namespace detail {

template <typename T>
using Outcome = std::optional<typename Completion<T>::Value>;

template <typename T>
QCoro::Task<> settle(QCoro::Task<T> task, std::shared_ptr<Completion<Outcome<T>>> race) {
  Outcome<T> value;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      value.emplace();
    } else {
      value.emplace(co_await task);
    }
  } catch (...) {
    // Dropped when the limit has passed first: nobody is waiting for it any more.
    race->setError(std::current_exception());
    co_return;
  }
  race->setValue(std::move(value));
}

// The task's outcome, or nothing when `limit` passes first.
template <typename T>
QCoro::Task<Outcome<T>> raceAgainst(QCoro::Task<T> task, Clock::Duration limit, Clock& clock) {
  auto race = Completion<Outcome<T>>::create();
  settle(std::move(task), race);
  std::unique_ptr<ClockTimer> timer;
  if (!race->isDone()) timer = clock.singleShot(limit, [race] { race->setValue(std::nullopt); });
  co_return std::move(co_await race->wait());
}

}  // namespace detail

// The task's value or error, or TimeoutError once `limit` passes; the task goes on regardless.
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, Clock::Duration limit,
                           Clock& clock = Clock::system()) {
  auto outcome = co_await detail::raceAgainst(std::move(task), limit, clock);
  if (!outcome) throw TimeoutError(QStringLiteral("The operation timed out"));
  if constexpr (!std::is_void_v<T>) co_return std::move(*outcome);
}

// Like withTimeout, but the limit passing is an answer, not an error: false or no value.
template <typename T>
QCoro::Task<WaitResult<T>> waitAtMost(QCoro::Task<T> task, Clock::Duration limit,
                                      Clock& clock = Clock::system()) {
  auto outcome = co_await detail::raceAgainst(std::move(task), limit, clock);
  if constexpr (std::is_void_v<T>) {
    co_return outcome.has_value();
  } else {
    if (!outcome) co_return std::nullopt;
    co_return WaitResult<T>(std::move(*outcome));
  }
}

}  // namespace tavrin
