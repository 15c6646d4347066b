// Follows the strongSwan daemon's ike-updown and child-updown events for our connection on a
// thread of its own, over a connection of its own that only listens, and reports each one: the
// tunnel went up, or it went down. Reconnects when the daemon goes away and comes back.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tavrin/tunnel/vici_message.h"

namespace tavrin::helper {

class UpdownWatcher {
 public:
  // Called on the watcher's thread.
  using Report = std::function<void(bool up)>;

  UpdownWatcher(std::string socket_path, Report report,
                std::chrono::milliseconds retry = std::chrono::seconds(2));
  // Stops the thread; waits at most one poll interval.
  ~UpdownWatcher();
  UpdownWatcher(const UpdownWatcher&) = delete;
  UpdownWatcher& operator=(const UpdownWatcher&) = delete;

  // Whether an up/down event concerns our connection, and whether it says up.
  static bool Concerns(const tunnel::ViciSection& event);
  static bool SaysUp(const tunnel::ViciSection& event) { return event.IsYes("up"); }

 private:
  void Run();
  bool Pause(std::chrono::milliseconds time);

  const std::string _socketPath;
  const Report _report;
  const std::chrono::milliseconds _retry;
  std::mutex _mutex;
  std::condition_variable _wake;
  bool _stopping = false;
  std::thread _thread;
};

}  // namespace tavrin::helper
