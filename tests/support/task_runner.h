// Running a task to its end from a test function, which cannot co_await. Unlike QCoro::waitFor,
// an error the task ends with is rethrown here instead of leaving the loop spinning, so
// QVERIFY_THROWS_EXCEPTION works on tasks.
#pragma once

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace tavrin::test {

template <typename T>
T runTask(QCoro::Task<T> task, int timeoutMs = 10000) {
  using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
  std::optional<Value> value;
  std::exception_ptr error;
  bool done = false;
  QEventLoop loop;
  auto body = [&]() -> QCoro::Task<> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await task;
        value.emplace(true);
      } else {
        value.emplace(co_await task);
      }
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  auto running = body();
  if (!done) {
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (!done) throw std::runtime_error("the task did not finish in time");
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*value);
}

}  // namespace tavrin::test
