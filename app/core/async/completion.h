// The one primitive under the async helpers: an outcome set once from outside any coroutine,
// awaited by any number of coroutines.
#pragma once

#include <coroutine>
#include <cstddef>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tavrin::detail {

// Set once; waiters resume synchronously from the setter, as awaiters of a finishing task do.
template <typename T>
class Completion : public std::enable_shared_from_this<Completion<T>> {
 public:
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  static std::shared_ptr<Completion> create() {
    return std::shared_ptr<Completion>(new Completion());
  }

  bool isDone() const { return _outcome.index() != kPending; }

  // The first outcome wins; later ones are ignored so racing producers need no coordination.
  template <typename... Args>
  void setValue(Args&&... args) {
    finish<kValue>(std::forward<Args>(args)...);
  }
  void setError(std::exception_ptr error) { finish<kError>(std::move(error)); }

  // Each waiter gets the stored value by reference and copies or moves it before the next one
  // resumes; the awaiter keeps the completion alive while its coroutine is suspended.
  auto wait() {
    struct Awaiter {
      std::shared_ptr<Completion> completion;
      bool await_ready() const noexcept { return completion->isDone(); }
      void await_suspend(std::coroutine_handle<> waiter) { completion->_waiters.push_back(waiter); }
      decltype(auto) await_resume() const {
        if (const auto* error = std::get_if<kError>(&completion->_outcome)) {
          std::rethrow_exception(*error);
        }
        if constexpr (!std::is_void_v<T>) return std::get<kValue>(completion->_outcome);
      }
    };
    return Awaiter{this->shared_from_this()};
  }

 private:
  static constexpr std::size_t kPending = 0;
  static constexpr std::size_t kValue = 1;
  static constexpr std::size_t kError = 2;

  Completion() = default;

  template <std::size_t Index, typename... Args>
  void finish(Args&&... args) {
    if (isDone()) return;
    _outcome.template emplace<Index>(std::forward<Args>(args)...);
    // A resumed waiter may drop the last other reference, and may await this completion again.
    const auto keepAlive = this->shared_from_this();
    for (const auto waiter : std::exchange(_waiters, {})) waiter.resume();
  }

  std::variant<std::monostate, Value, std::exception_ptr> _outcome;
  std::vector<std::coroutine_handle<>> _waiters;
};

}  // namespace tavrin::detail
