// Waiting for a later turn of the event loop, on behalf of one holder that may go first.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <utility>
#include <vector>

#include "core/async/completion.h"
#include "core/utils/errors.h"

namespace tavrin {

// Each wait completes in a later turn, after everything already posted to the loop. The posts
// belong to a context object this owns, so none of them fires once it has gone; cancel() (the
// holder's dispose) fails the waits still pending with DisposedError at once, while the holder
// still exists, so that their coroutines unwind instead of resuming on a freed object later or
// staying suspended forever. Waits after cancel() fail at once.
class NextTurn {
 public:
  NextTurn() = default;
  ~NextTurn() { cancel(); }
  NextTurn(const NextTurn&) = delete;
  NextTurn& operator=(const NextTurn&) = delete;

  // Awaitable; holds no reference to this once it has been created.
  auto wait() {
    auto turn = detail::Completion<void>::create();
    if (_cancelled) {
      turn->setError(disposed());
    } else {
      std::erase_if(_pending, [](const auto& pending) { return pending.expired(); });
      _pending.push_back(turn);
      QTimer::singleShot(0, _context.get(), [turn] { turn->setValue(); });
    }
    return turn->wait();
  }

  void cancel() {
    if (_cancelled) return;
    _cancelled = true;
    _context.reset();
    // Resumed coroutines may wait again; they find the flag set and the list taken.
    for (const auto& pending : std::exchange(_pending, {})) {
      if (auto turn = pending.lock()) turn->setError(disposed());
    }
  }

 private:
  static std::exception_ptr disposed() {
    return std::make_exception_ptr(
        DisposedError(QStringLiteral("The holder went while the work waited")));
  }

  std::unique_ptr<QObject> _context = std::make_unique<QObject>();
  std::vector<std::weak_ptr<detail::Completion<void>>> _pending;
  bool _cancelled = false;
};

}  // namespace tavrin
