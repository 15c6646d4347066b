/*
 * Runs the repair of a dropped tunnel as a round of timed attempts. tunnelDropped() opens the
 * round, _scheduleNext() arms a timer, and the timer starts _runAttempt(), whose failure leads
 * back to _scheduleNext() until the tunnel is up or the time limit is reached. Timers and attempts
 * carry the generation they were started with, so a step that ends or replaces them only has to
 * raise the counter. Attempts also hold a shared cell with the reconnector's address, which is how
 * they notice its destruction.
 */
#include "core/providers/reconnector.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/async/spawn.h"

namespace tavrin {

Reconnector::Reconnector(Clock& clock, ReconnectTimings timings, Attempt attempt,
                         std::function<void()> onGiveUp, std::function<void()> onPhaseChanged)
    : _clock(clock),
      _timings(std::move(timings)),
      _attempt(std::move(attempt)),
      _onGiveUp(std::move(onGiveUp)),
      _onPhaseChanged(std::move(onPhaseChanged)),
      _self(std::make_shared<Reconnector*>(this)) {
  // _scheduleNext() takes size() - 1 as its last index, which would wrap around on an empty list.
  if (_timings.delays.empty()) _timings.delays.push_back(std::chrono::seconds(1));
}

Reconnector::~Reconnector() {
  *_self = nullptr;
  _timer.reset();
}

void Reconnector::tunnelDropped() {
  if (_phase != Phase::idle) return;
  const qint64 now = _clock.millisecondsSinceEpoch();
  // With the default 30 s, a tunnel that drops 20 s after coming back resumes the round, keeping
  // its start time and attempt count; a drop after exactly 30 s opens a new one.
  const bool resumes = _hasRound && now - _upAtMs < _timings.stableAfter.count();
  if (!resumes) {
    _hasRound = true;
    _roundStartMs = now;
    _attempts = 0;
    log(QStringLiteral("Tunnel dropped; reconnecting"));
  } else {
    log(QStringLiteral("Tunnel dropped again soon after coming back; the round goes on"));
  }
  if (!_online) {
    _setPhase(Phase::waitingForNetwork);
    return;
  }
  _scheduleNext();
}

void Reconnector::tunnelUp() {
  if (_phase == Phase::idle) return;
  ++_generation;
  _timer.reset();
  // The round is kept, not forgotten, so that tunnelDropped() can measure from this moment whether
  // to resume it.
  _upAtMs = _clock.millisecondsSinceEpoch();
  log(QStringLiteral("Tunnel back up"));
  _setPhase(Phase::idle);
}

void Reconnector::cancel() {
  ++_generation;
  _timer.reset();
  // Done even when idle, because a recovered round may still be remembered and the next drop would
  // resume it.
  _forgetRound();
  if (_phase == Phase::idle) return;
  log(QStringLiteral("Reconnecting cancelled"));
  _setPhase(Phase::idle);
}

void Reconnector::setOnline(bool online) {
  if (online == _online) return;
  _online = online;
  if (!online && _phase == Phase::waiting) {
    ++_generation;
    _timer.reset();
    _setPhase(Phase::waitingForNetwork);
  } else if (online && _phase == Phase::waitingForNetwork) {
    // Time spent without a network spent no attempts; the round starts over.
    _roundStartMs = _clock.millisecondsSinceEpoch();
    _attempts = 0;
    _scheduleNext();
  }
  // An attempt under way ends on its own; its failure then waits for the network.
}

void Reconnector::_setPhase(Phase phase) {
  if (phase == _phase) return;
  _phase = phase;
  if (_onPhaseChanged) _onPhaseChanged();
}

void Reconnector::_scheduleNext() {
  // With the default delays, attempt counts 0 to 5 select 1, 2, 4, 8, 16 and 30 s; higher counts
  // stay at 30 s.
  const size_t index = std::min<size_t>(size_t(_attempts), _timings.delays.size() - 1);
  const Clock::Duration delay = _timings.delays[index];
  const qint64 due = _clock.millisecondsSinceEpoch() + delay.count();
  // The limit is tested against the moment the next attempt would start. With the defaults and
  // attempts that fail at once, the thirteenth runs at 271 s; the next would be due at 301 s, past
  // the 300 s limit, so the round gives up right then.
  if (due - _roundStartMs > _timings.giveUpAfter.count()) {
    ++_generation;
    _timer.reset();
    _forgetRound();
    log(QStringLiteral("Reconnecting gave up"));
    _setPhase(Phase::idle);
    if (_onGiveUp) _onGiveUp();
    return;
  }
  const quint64 generation = ++_generation;
  _timer = _clock.singleShot(delay, [this, generation] {
    // Fires once: the handle goes before the attempt can schedule anything new.
    const std::unique_ptr<ClockTimer> fired = std::move(_timer);
    spawn(_runAttempt(_self, generation));
  });
  // The phase changes last, so a listener that calls cancel() finds the timer in place to drop.
  _setPhase(Phase::waiting);
}

void Reconnector::_forgetRound() {
  _hasRound = false;
  _attempts = 0;
}

QCoro::Task<void> Reconnector::_runAttempt(std::shared_ptr<Reconnector*> self, quint64 generation) {
  Reconnector* reconnector = *self;
  if (reconnector == nullptr || reconnector->_generation != generation) co_return;
  ++reconnector->_attempts;
  reconnector->log(QStringLiteral("Reconnect attempt ") + QString::number(reconnector->_attempts));
  reconnector->_setPhase(Phase::dialing);
  // The attempt is copied: it may outlive the reconnector.
  const Attempt attempt = reconnector->_attempt;
  bool up = false;
  try {
    up = co_await attempt();
  } catch (...) {
    up = false;
  }
  // Read again after the await: the reconnector may be gone, or cancel() or tunnelUp() may have
  // ended the round meanwhile, and then the result no longer counts.
  reconnector = *self;
  if (reconnector == nullptr || reconnector->_generation != generation) co_return;
  if (up) {
    reconnector->tunnelUp();
  } else if (!reconnector->_online) {
    reconnector->_setPhase(Phase::waitingForNetwork);
  } else {
    reconnector->_scheduleNext();
  }
}

}  // namespace tavrin
