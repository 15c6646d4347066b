// Watching tasks and holding jobs open from a test function, which cannot co_await.
#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/async/completion.h"

namespace tavrin::test {

// What a watched task has ended with so far.
template <typename T>
struct Watched {
  bool done = false;
  std::optional<typename detail::Completion<T>::Value> value;
  std::string error;  // what() of the error it ended with
};

template <typename T>
QCoro::Task<> record(QCoro::Task<T> task, std::shared_ptr<Watched<T>> into) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      into->value.emplace();
    } else {
      into->value.emplace(co_await task);
    }
  } catch (const std::exception& e) {
    into->error = e.what();
  } catch (...) {
    into->error = "not an exception class";
  }
  into->done = true;
}

// Starts recording `task`'s outcome; the returned record fills in when it ends.
template <typename T>
std::shared_ptr<Watched<T>> watch(QCoro::Task<T> task) {
  auto watched = std::make_shared<Watched<T>>();
  record(std::move(task), watched);
  return watched;
}

template <typename T>
QCoro::Task<T> waitFor(std::shared_ptr<detail::Completion<T>> completion) {
  co_return co_await completion->wait();
}

// Jobs that end when the test says so.
template <typename T = int>
class Gate {
 public:
  QCoro::Task<T> job() const { return waitFor(_completion); }
  template <typename... Args>
  void open(Args&&... value) {
    _completion->setValue(std::forward<Args>(value)...);
  }
  void fail(const std::string& message) {
    _completion->setError(std::make_exception_ptr(std::runtime_error(message)));
  }

 private:
  std::shared_ptr<detail::Completion<T>> _completion = detail::Completion<T>::create();
};

}  // namespace tavrin::test
