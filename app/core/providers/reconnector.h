// Brings a tunnel that went down without the user's wish back up: attempts spaced by a growing
// delay, for a limited time, never two at once, and none while there is no network to dial over.
// It knows nothing of the tunnel itself; the owner reports drops and recoveries and supplies the
// attempt.
#pragma once

#include <QCoroTask>
#include <functional>
#include <memory>
#include <vector>

#include "core/utils/clock.h"
#include "core/utils/logger.h"

namespace tavrin {

struct ReconnectTimings {
  // The wait before each attempt of a round; the last one repeats.
  std::vector<Clock::Duration> delays{std::chrono::seconds(1),  std::chrono::seconds(2),
                                      std::chrono::seconds(4),  std::chrono::seconds(8),
                                      std::chrono::seconds(16), std::chrono::seconds(30)};
  // A round that has not brought the tunnel back within this gives up.
  Clock::Duration giveUpAfter = std::chrono::minutes(5);
  // A tunnel that comes back and drops again sooner than this continues the same round, with its
  // delays and its limit, so a flapping tunnel cannot keep the schedule at its shortest delay.
  Clock::Duration stableAfter = std::chrono::seconds(30);
};

class Reconnector : public Logger {
 public:
  enum class Phase {
    idle,               // nothing to repair
    waiting,            // the next attempt is scheduled
    dialing,            // an attempt is under way
    waitingForNetwork,  // no network: the round waits for one instead of spending attempts
  };

  // One dial; answers whether the tunnel is up afterwards. A failure counts as "not up".
  using Attempt = std::function<QCoro::Task<bool>()>;

  Reconnector(Clock& clock, ReconnectTimings timings, Attempt attempt,
              std::function<void()> onGiveUp, std::function<void()> onPhaseChanged);
  ~Reconnector() override;
  Reconnector(const Reconnector&) = delete;
  Reconnector& operator=(const Reconnector&) = delete;

  // Starts a round, or resumes one that ended too recently to count as recovered. While a round
  // runs this changes nothing: a drop reported during an attempt is that attempt's failure.
  void tunnelDropped();
  // The tunnel is up again, whoever brought it up: the round ends.
  void tunnelUp();
  // The user decided otherwise: the round ends at once and is forgotten; an attempt still under
  // way is no longer followed.
  void cancel();
  // Whether a network to dial over exists. Its return starts a fresh round.
  void setOnline(bool online);

  Phase phase() const { return _phase; }
  bool isActive() const { return _phase != Phase::idle; }

 private:
  void _setPhase(Phase phase);
  void _scheduleNext();
  void _forgetRound();
  static QCoro::Task<void> _runAttempt(std::shared_ptr<Reconnector*> self, quint64 generation);

  Clock& _clock;
  ReconnectTimings _timings;
  Attempt _attempt;
  std::function<void()> _onGiveUp;
  std::function<void()> _onPhaseChanged;
  Phase _phase = Phase::idle;
  bool _online = true;
  // The round in progress, or the last one while the tunnel it brought back is not yet stable.
  bool _hasRound = false;
  qint64 _roundStartMs = 0;
  qint64 _upAtMs = 0;
  int _attempts = 0;
  // Moves on whenever the round is ended or taken over, so a late attempt result is ignored.
  quint64 _generation = 0;
  std::unique_ptr<ClockTimer> _timer;
  // Cleared on destruction, for attempts that finish after the reconnector is gone.
  std::shared_ptr<Reconnector*> _self;
};

}  // namespace tavrin
