// Turning a job's value or error into data, for helpers that must go on whatever the job does.
#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/async/completion.h"

namespace tavrin::detail {

template <typename T>
struct IsTask : std::false_type {};
template <typename T>
struct IsTask<QCoro::Task<T>> : std::true_type {};

// A callable that starts asynchronous work: `job()` returns a QCoro::Task.
template <typename Job>
concept TaskFactory = std::is_invocable_v<Job&> && IsTask<std::invoke_result_t<Job&>>::value;

template <TaskFactory Job>
using JobValue = typename std::invoke_result_t<Job&>::value_type;

// The value or the error of finished work.
template <typename T>
struct Captured {
  std::optional<typename Completion<T>::Value> value;
  std::exception_ptr error;

  T take() {
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
  }

  void passTo(Completion<T>& completion) {
    if (error) {
      completion.setError(error);
    } else {
      completion.setValue(std::move(*value));
    }
  }
};

// Runs `job` to its end and never throws: an error, even one thrown before `job` returned its
// task, ends up in the result. `job` must outlive the returned task.
template <TaskFactory Job>
QCoro::Task<Captured<JobValue<Job>>> capture(Job& job) {
  Captured<JobValue<Job>> result;
  try {
    if constexpr (std::is_void_v<JobValue<Job>>) {
      co_await job();
      result.value.emplace();
    } else {
      result.value.emplace(co_await job());
    }
  } catch (...) {
    result.error = std::current_exception();
  }
  co_return result;
}

}  // namespace tavrin::detail
