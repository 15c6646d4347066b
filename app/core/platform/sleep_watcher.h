// Word from the system before the machine sleeps and after it wakes, so that the tunnel is taken
// down cleanly first (a tunnel frozen mid-sleep looks up for minutes after waking while nothing
// passes) and brought back afterwards.
#pragma once

#include <QCoroTask>
#include <functional>
#include <memory>

#include "tavrin/engine/binary_messenger.h"

namespace tavrin {

class SleepWatcher {
 public:
  using BeforeSleep = std::function<QCoro::Task<void>()>;
  using AfterWake = std::function<void()>;

  virtual ~SleepWatcher() = default;
  // `beforeSleep` runs when the machine is about to sleep; the sleep is held (up to the system's
  // own limit) until the task it returns has ended. `afterWake` runs once it is awake again.
  virtual void start(BeforeSleep beforeSleep, AfterWake afterWake) = 0;
};

// The host's word over the channel "tavrin_vpn/power": "suspend" before the machine sleeps
// (answered once the work before sleep has ended) and "resume" after it wakes. Without a
// messenger, the engine binding's is used.
std::unique_ptr<SleepWatcher> createChannelSleepWatcher(
    engine::BinaryMessenger* messenger = nullptr);

// Linux: systemd-logind on the system bus. Windows: the host window's power broadcasts over the
// channel.
std::unique_ptr<SleepWatcher> createSystemSleepWatcher();

}  // namespace tavrin
