/*
 * Runs one background thread with two nested loops: the outer one connects and subscribes, the
 * inner one waits for events and hands the matching ones to the report callback. Any failure other
 * than a timeout leads back to the outer loop after a pause. The mutex guards only the stop flag,
 * which both loops check and which also cuts a pause short.
 */
#include "updown_watcher.h"

#include <cstdio>
#include <utility>

#include "tavrin/tunnel/strongswan_tunnel_driver.h"
#include "tavrin/tunnel/vici_client.h"

namespace tavrin::helper {
namespace {

using tunnel::ViciClient;
using tunnel::ViciClock;
using tunnel::ViciError;

// How long one wait for an event lasts before the thread looks whether it should stop.
constexpr std::chrono::milliseconds kPoll{200};

}  // namespace

UpdownWatcher::UpdownWatcher(std::string socket_path, Report report,
                             std::chrono::milliseconds retry)
    : _socketPath(std::move(socket_path)), _report(std::move(report)), _retry(retry) {
  // Started in the body, once all members the thread uses are initialized.
  _thread = std::thread([this] { Run(); });
}

UpdownWatcher::~UpdownWatcher() {
  {
    std::lock_guard lock(_mutex);
    _stopping = true;
  }
  _wake.notify_all();
  // Joining also waits for a report in progress, so the report callback must not destroy the
  // watcher.
  _thread.join();
}

bool UpdownWatcher::Concerns(const tunnel::ViciSection& event) {
  // The event names the IKE SA by its connection's name, with the SA's details below it.
  return event.Section(tunnel::kTunnelConnectionName) != nullptr;
}

bool UpdownWatcher::Pause(std::chrono::milliseconds time) {
  std::unique_lock lock(_mutex);
  // Gives false when stopping, at once if the flag is already set, and true when the full time has
  // passed.
  return !_wake.wait_for(lock, time, [this] { return _stopping; });
}

void UpdownWatcher::Run() {
  bool said_missing = false;
  while (true) {
    {
      std::lock_guard lock(_mutex);
      if (_stopping) return;
    }
    ViciClient client;
    // One deadline for all three steps: if opening takes 3 seconds, 2 remain for both
    // subscriptions.
    const auto limit = ViciClock::now() + std::chrono::seconds(5);
    ViciError error = client.Open(_socketPath, limit);
    if (!error) error = client.Listen("ike-updown", limit);
    if (!error) error = client.Listen("child-updown", limit);
    if (error) {
      if (!said_missing) {
        std::fprintf(stderr, "tavrin-vpn-helper: cannot follow the strongSwan daemon: %s\n",
                     error.detail.c_str());
        // Keeps a daemon that stays away from being logged again at each retry; a successful
        // connection rearms the message.
        said_missing = true;
      }
      if (!Pause(_retry)) return;
      continue;
    }
    said_missing = false;
    while (true) {
      {
        std::lock_guard lock(_mutex);
        if (_stopping) return;
      }
      std::string name;
      tunnel::ViciSection message;
      error = client.NextEvent(ViciClock::now() + kPoll, &name, &message);
      // A quiet interval is normal: go round to check the stop flag and keep the connection.
      if (error.kind == ViciError::Kind::timeout) continue;
      if (error) break;
      if (Concerns(message)) _report(SaysUp(message));
    }
    std::fprintf(stderr, "tavrin-vpn-helper: lost the strongSwan daemon's events: %s\n",
                 error.detail.c_str());
    if (!Pause(_retry)) return;
  }
}

}  // namespace tavrin::helper
