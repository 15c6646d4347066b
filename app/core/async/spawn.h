// Starting work that nobody awaits, and the one place its escaping errors go.
#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <functional>

namespace tavrin {

using UnhandledErrorHandler = std::function<void(std::exception_ptr)>;

// Installs the process-wide receiver of errors that no caller handles; an empty handler restores
// the default, a warning on the debug console.
void setUnhandledErrorHandler(UnhandledErrorHandler handler);

// Hands an error that escaped every caller (a spawned task, a listener, a timer) to the handler.
void reportUnhandledError(std::exception_ptr error);

namespace detail {

template <typename T>
QCoro::Task<> runDetached(QCoro::Task<T> task) {
  try {
    co_await task;
  } catch (...) {
    reportUnhandledError(std::current_exception());
  }
}

}  // namespace detail

// Starts `task` without awaiting it: it runs to its end, and an error escaping it is reported.
template <typename T>
void spawn(QCoro::Task<T> task) {
  // A dropped task keeps running and frees itself when it finishes.
  detail::runDetached(std::move(task));
}

}  // namespace tavrin
