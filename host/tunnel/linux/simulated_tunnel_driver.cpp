/*
 * Plays a tunnel in memory, with timings and faults read from a text configuration. Connect and
 * Disconnect move one shared phase along, and timers on detached threads finish what they began.
 * The shared state is owned jointly by the driver and its timers, so a timer may fire after the
 * driver is gone. Each phase change raises a generation number, and a timer changes the phase only
 * if the number it was given still holds. Answers are called after the mutex is released, so a
 * callback may use the driver again.
 */
#include "tavrin/tunnel/simulated_tunnel_driver.h"

#include <charconv>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace tavrin::tunnel {
namespace {

using std::chrono::milliseconds;

constexpr uint32_t kAlreadyExists = 183;           // ERROR_ALREADY_EXISTS
constexpr uint32_t kUserDisconnection = 631;       // ERROR_USER_DISCONNECTION
constexpr uint32_t kDisconnection = 628;           // ERROR_DISCONNECTION
constexpr uint32_t kBadConfiguration = 1610;       // ERROR_BAD_CONFIGURATION
constexpr int32_t kRasDisconnectedState = 0x2001;  // RASCS_Disconnected

// A prefix that a number must follow, as in "profile/strategy=2"; on its own it is also the key
// with which Connect asks for a failure of any strategy.
constexpr std::string_view kStrategyStep = "profile/strategy=";
// The names must equal those passed to TakeFailure, or a configured failure would be accepted and
// then not happen.
constexpr std::string_view kSteps[] = {
    "connect/find-existing", "profile/read", "profile/list-devices",     "profile/write",
    "profile/configure-eap", "connect/dial", "disconnect/find-existing", "disconnect/hangup",
    "disconnect/wait",       "state/query",
};
// The steps a dial passes before it dials, in order.
constexpr std::string_view kPreparationSteps[] = {
    "connect/find-existing", "profile/read",          "profile/list-devices",
    "profile/write",         "profile/configure-eap",
};

// The whole text must be the number: "", "12x", "+5", " 5" and values too large for T all give
// nothing.
template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<milliseconds> ParseDuration(std::string_view text) {
  // "ms" is tested before "s" because "250ms" ends with both. A number without a unit is refused.
  if (text.ends_with("ms")) {
    const auto value = ParseNumber<uint32_t>(text.substr(0, text.size() - 2));
    if (value) return milliseconds(*value);
  } else if (text.ends_with("s")) {
    const auto value = ParseNumber<uint32_t>(text.substr(0, text.size() - 1));
    // Widened to 64 bits before multiplying, as the largest 32-bit count of seconds would overflow
    // in 32 bits.
    if (value) return milliseconds(uint64_t{*value} * 1000);
  }
  return std::nullopt;
}

bool IsKnownStep(std::string_view step) {
  if (step.starts_with(kStrategyStep)) {
    return ParseNumber<uint32_t>(step.substr(kStrategyStep.size())).has_value();
  }
  for (const auto known : kSteps) {
    if (step == known) return true;
  }
  return false;
}

// Reads "code@step" or "code@step*n": "691@connect/dial*2" gives code 691 at connect/dial for two
// dials.
std::optional<SimulatedFailure> ParseFailure(std::string_view text) {
  const size_t at = text.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  SimulatedFailure failure;
  const auto code = ParseNumber<uint32_t>(text.substr(0, at));
  // Zero is refused because it is the code for success.
  if (!code || *code == 0) return std::nullopt;
  failure.code = *code;
  std::string_view step = text.substr(at + 1);
  if (const size_t star = step.find('*'); star != std::string_view::npos) {
    const auto times = ParseNumber<int>(step.substr(star + 1));
    if (!times || *times < 1) return std::nullopt;
    failure.times = *times;
    step = step.substr(0, star);
  }
  if (!IsKnownStep(step)) return std::nullopt;
  failure.step = std::string(step);
  return failure;
}

// "<text>" or "<text>*<n>" with n at least 1; false for anything else.
bool SplitTimes(std::string_view item, std::string_view &text, std::optional<int> &times) {
  // With no star, substr takes the whole item and `times` is left as the caller had it; an empty
  // count means without limit.
  const size_t star = item.find('*');
  text = item.substr(0, star);
  if (star == std::string_view::npos) return true;
  const auto count = ParseNumber<int>(item.substr(star + 1));
  if (!count || *count < 1) return false;
  times = *count;
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Runs `work` on a thread of its own after `delay`, keeping the UI thread free.
void After(milliseconds delay, std::function<void()> work) {
  // Nobody joins this thread, so `work` must own what it touches; the callers capture the shared
  // state by shared_ptr and not the driver.
  std::thread([delay, work = std::move(work)] {
    std::this_thread::sleep_for(delay);
    work();
  }).detach();
}

}  // namespace

// Reads comma-separated items such as "dial=2s, drop=5s*2, fail=691@connect/dial*1". For a
// repeated key the later value wins, except that failures add up. An item that does not parse is
// skipped and the rest still count.
SimulationConfig ParseSimulationConfig(std::string_view text, std::vector<std::string> *problems) {
  SimulationConfig config;
  int position = 0;
  size_t start = 0;
  // The last item sets `start` to size + 1, which ends the loop; `<=` lets a trailing comma, or an
  // empty text, yield one empty item that is skipped.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view item = Trim(text.substr(start, comma - start));
    start = comma + 1;
    // Empty items are counted as well, so in "up,,x" the problem is reported for item 3.
    ++position;
    if (item.empty()) continue;
    const size_t equals = item.find('=');
    const std::string_view key = item.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
    bool understood = false;
    std::string_view bare;
    std::optional<int> times;
    // "stall*0" fails in SplitTimes, matches no other branch and ends up reported.
    if (equals == std::string_view::npos && SplitTimes(item, bare, times) && bare == "stall") {
      config.stall_dial = understood = true;
      config.stall_times = times;
    } else if (key == "up" && equals == std::string_view::npos) {
      config.start_up = understood = true;
    } else if (key == "dial" || key == "hangup") {
      if (const auto duration = ParseDuration(value)) {
        if (key == "dial") config.dial_time = *duration;
        if (key == "hangup") config.hangup_time = *duration;
        understood = true;
      }
    } else if (key == "drop" && SplitTimes(value, bare, times)) {
      if (const auto duration = ParseDuration(bare)) {
        config.drop_after = *duration;
        config.drop_times = times;
        understood = true;
      }
    } else if (key == "fail") {
      if (auto failure = ParseFailure(value)) {
        // Order matters: TakeFailure uses the first entry for a step that has uses left, so
        // "fail=691@connect/dial*1,fail=809@connect/dial" fails the first dial with 691 and later
        // ones with 809.
        config.failures.push_back(std::move(*failure));
        understood = true;
      }
    }
    if (!understood && problems != nullptr) {
      // Names the position and not the text, so the configuration's content does not reach a log
      // through this message.
      problems->push_back("item " + std::to_string(position) + " is not understood; skipped");
    }
  }
  return config;
}

// The mutex guards all the fields, the configuration included, because the counts in it are used
// up as faults occur.
struct SimulatedTunnelDriver::Shared {
  enum class Phase {
    idle,       // no connection
    dialing,    // a dial is under way
    up,         // the tunnel is up
    hangingUp,  // still listed while it goes away
  };

  std::mutex mutex;
  SimulationConfig config;
  Phase phase = Phase::idle;
  // Changes with every phase change, so a timer that fires late sees it was
  // overtaken.
  uint64_t generation = 0;
  // The answer owed to the dial under way.
  TunnelDriver::Done pending_dial;

  // Under the mutex: the failure configured for `step` (a strategy failure
  // matches any "profile/strategy=" step), used up once when counted.
  std::optional<SimulatedFailure> TakeFailure(std::string_view step) {
    // By reference, so that the decrement stays in the configuration. An entry at zero is passed
    // over and gives the next one for the same step its turn.
    for (auto &failure : config.failures) {
      const bool matches = failure.step == step ||
                           (step == kStrategyStep && failure.step.starts_with(kStrategyStep));
      if (!matches || (failure.times && *failure.times == 0)) continue;
      if (failure.times) --*failure.times;
      // This copy keeps the configured step, so a strategy failure still carries its number for
      // the trail.
      return failure;
    }
    return std::nullopt;
  }

  // Under the mutex: whether a limited fault still has a use left, using one up.
  static bool TakeUse(std::optional<int> &times) {
    if (!times) return true;
    if (*times == 0) return false;
    --*times;
    return true;
  }

  // Call with the mutex held, or before another thread knows the object, as the constructor does.
  // The number returned is what a timer must be given to recognise this phase.
  uint64_t Enter(Phase next) {
    phase = next;
    return ++generation;
  }
};

namespace {

using Phase = SimulatedTunnelDriver::Shared::Phase;

// The trail as Windows would leave it for a failure at `failure.step`.
std::string TrailOf(const SimulatedFailure &failure) {
  // Code 628 at connect/dial, for example, gives "connect/dial; connection-state=8193;
  // connection-error=628".
  std::string trail = failure.step;
  if (failure.step == "connect/dial" && failure.code == kDisconnection) {
    trail += "; connection-state=" + std::to_string(kRasDisconnectedState) +
             "; connection-error=" + std::to_string(kDisconnection);
  } else if (failure.step == "profile/configure-eap" && failure.code == kBadConfiguration) {
    trail += "; powershell-exit=1";
  }
  return trail;
}

// Expects the phase to be `up` already, with the generation of that change, and the mutex held
// unless the object is still private to the constructor.
void ScheduleDrop(const std::shared_ptr<SimulatedTunnelDriver::Shared> &shared,
                  uint64_t generation) {
  if (!shared->config.drop_after) return;
  // Only looks at the count. The use is taken when the drop takes place, so a tunnel hung up
  // earlier does not spend one.
  if (shared->config.drop_times && *shared->config.drop_times == 0) return;
  // Zero: the tunnel is already gone when the dial reports success, as when the system hangs up
  // during the dial's last step; the first state read after the dial says "disconnected".
  if (shared->config.drop_after->count() == 0) {
    SimulatedTunnelDriver::Shared::TakeUse(shared->config.drop_times);
    shared->Enter(Phase::idle);
    return;
  }
  After(*shared->config.drop_after, [shared, generation] {
    std::lock_guard lock(shared->mutex);
    // TakeUse stands last so that an overtaken timer stops before it and leaves the count alone.
    if (shared->generation == generation && shared->phase == Phase::up &&
        SimulatedTunnelDriver::Shared::TakeUse(shared->config.drop_times)) {
      shared->Enter(Phase::idle);
    }
  });
}

}  // namespace

SimulatedTunnelDriver::SimulatedTunnelDriver(SimulationConfig config)
    : shared_(std::make_shared<Shared>()) {
  shared_->config = std::move(config);
  // The drop delay of a tunnel that starts up runs from construction; with a delay of zero the
  // driver begins idle.
  if (shared_->config.start_up) ScheduleDrop(shared_, shared_->Enter(Shared::Phase::up));
}

SimulatedTunnelDriver::~SimulatedTunnelDriver() {
  // A stalled dial would otherwise never be answered.
  TunnelDriver::Done owed;
  {
    std::lock_guard lock(shared_->mutex);
    owed = std::move(shared_->pending_dial);
    // A moved-from std::function has an unspecified value, so it is cleared explicitly; a dial
    // timer that fires later then finds no answer to give.
    shared_->pending_dial = nullptr;
  }
  if (owed) owed({kUserDisconnection, "connect/dial"});
}

TunnelStateReport SimulatedTunnelDriver::QueryState() {
  std::lock_guard lock(shared_->mutex);
  if (const auto failure = shared_->TakeFailure("state/query")) return {failure->code};
  // A tunnel being hung up already reads as disconnected, yet Connect refuses until the phase is
  // idle.
  switch (shared_->phase) {
    case Phase::dialing:
      return {0, TunnelState::connecting};
    case Phase::up:
      return {0, TunnelState::connected};
    case Phase::idle:
    case Phase::hangingUp:
      break;
  }
  return {0, TunnelState::disconnected};
}

// Refusals are answered on the calling thread before this returns; the outcome of a dial that
// started comes from the timer's thread, or from whoever ends the dial first.
void SimulatedTunnelDriver::Connect(std::shared_ptr<const TunnelCredentials> credentials,
                                    Done done) {
  // The simulator dials nowhere: the credentials are only checked by the
  // channel.
  credentials.reset();
  std::optional<TunnelOutcome> refused;
  {
    std::lock_guard lock(shared_->mutex);
    // Tested before the configured failures, so a refused second connect uses none of them up.
    if (shared_->phase != Phase::idle) {
      refused = TunnelOutcome{kAlreadyExists, "connect/find-existing"};
    } else {
      // The first failing step ends the loop, so failures of later steps keep their uses for
      // another attempt.
      for (const auto step : kPreparationSteps) {
        auto failure = shared_->TakeFailure(step);
        if (!failure && step == "profile/read") failure = shared_->TakeFailure(kStrategyStep);
        if (failure) {
          refused = TunnelOutcome{failure->code, TrailOf(*failure)};
          break;
        }
      }
    }
    if (!refused) {
      const uint64_t generation = shared_->Enter(Phase::dialing);
      // Kept in the shared state and not in the timer, so that the timer, Disconnect or the
      // destructor can answer. Whoever moves it out owes the call, which keeps it to one.
      shared_->pending_dial = std::move(done);
      // No timer is started: the phase stays `dialing` until a hang-up or the destructor answers
      // the dial.
      if (shared_->config.stall_dial && Shared::TakeUse(shared_->config.stall_times)) return;
      // Taken when the dial starts, so a dial that is then cancelled has used up its failure too.
      std::optional<SimulatedFailure> dial_failure = shared_->TakeFailure("connect/dial");
      After(shared_->config.dial_time, [shared = shared_, generation, dial_failure] {
        TunnelDriver::Done owed;
        TunnelOutcome outcome;
        {
          std::lock_guard lock(shared->mutex);
          // After a hang-up the generation differs, and Disconnect has already answered the dial.
          if (shared->generation != generation || shared->phase != Phase::dialing) return;
          owed = std::move(shared->pending_dial);
          shared->pending_dial = nullptr;
          if (dial_failure) {
            shared->Enter(Phase::idle);
            outcome = {dial_failure->code, TrailOf(*dial_failure)};
          } else {
            // Done before the dial is answered, under the same lock, so with a zero drop delay
            // nobody sees the tunnel up.
            ScheduleDrop(shared, shared->Enter(Phase::up));
          }
        }
        if (owed) owed(std::move(outcome));
      });
      return;
    }
  }
  // `refused` is set here, since both paths that start a dial have returned.
  done(std::move(*refused));
}

// Answers at once when there is nothing to hang up or a configured failure stops it early;
// otherwise it enters `hangingUp` and a timer answers after the hang-up time.
void SimulatedTunnelDriver::Disconnect(Done done) {
  TunnelDriver::Done cancelled_dial;
  std::optional<TunnelOutcome> at_once;
  {
    std::lock_guard lock(shared_->mutex);
    if (auto failure = shared_->TakeFailure("disconnect/find-existing")) {
      at_once = TunnelOutcome{failure->code, TrailOf(*failure)};
    } else if (shared_->phase == Phase::idle) {
      at_once = TunnelOutcome{};  // nothing to hang up
    } else if (auto failure = shared_->TakeFailure("disconnect/hangup")) {
      // The phase and the pending dial stay untouched, so a dial under way goes on after this
      // failure.
      at_once = TunnelOutcome{failure->code, TrailOf(*failure)};
    } else {
      // Hanging up under a dial ends the dial as Windows ends it.
      cancelled_dial = std::move(shared_->pending_dial);
      shared_->pending_dial = nullptr;
      // What a failed wait returns to. A cancelled dial cannot resume, as it has been answered, so
      // it becomes idle, while a tunnel that was up is up again.
      const Phase before = shared_->phase == Phase::dialing ? Phase::idle : shared_->phase;
      // The new generation also overtakes the dial timer or drop timer still running.
      const uint64_t generation = shared_->Enter(Phase::hangingUp);
      std::optional<SimulatedFailure> wait_failure = shared_->TakeFailure("disconnect/wait");
      After(shared_->config.hangup_time,
            [shared = shared_, generation, before, wait_failure, done = std::move(done)] {
              TunnelOutcome outcome;
              {
                std::lock_guard lock(shared->mutex);
                // Guards the phase only: `done` is called even if this hang-up was overtaken, as
                // each task is owed its answer.
                if (shared->generation == generation) {
                  // A connection that would not go away is still there
                  // afterwards.
                  shared->Enter(wait_failure ? before : Phase::idle);
                }
                if (wait_failure) outcome = {wait_failure->code, TrailOf(*wait_failure)};
              }
              done(std::move(outcome));
            });
    }
  }
  // The dial hears of its end on the calling thread, without waiting for the hang-up time to pass.
  if (cancelled_dial) cancelled_dial({kUserDisconnection, "connect/dial"});
  if (at_once) done(std::move(*at_once));
}

}  // namespace tavrin::tunnel
