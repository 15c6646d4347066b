// The single owner of the tunnel: the current status and the selected server,
// the backend's state stream turned into status changes, and connect,
// disconnect and change-server carried out one after another. Every status
// change is published and written to the diagnostics log, which so holds a
// complete record of the tunnel's life.
#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/broadcast.h"
#include "core/async/next_turn.h"
#include "core/async/serial_queue.h"
#include "core/models/server_model.h"
#include "core/services/vpn/vpn_backend.h"
#include "core/utils/clock.h"
#include "core/utils/logger.h"

namespace tavrin {

class AnalyticsService;
class PreferencesService;

enum class VPNStatus {
  connected,      // the tunnel is up
  disconnected,   // no tunnel
  connecting,     // a dial is under way
  disconnecting,  // a hang-up is under way
};

// "VPNStatus." and the value name, as log lines write it.
QString toText(VPNStatus status);
VPNStatus toVPNStatus(VpnBackendState state);

struct VpnServiceTimings {
  // How long changing servers waits for the hang-up before it gives up.
  Clock::Duration hangUpLimit = std::chrono::seconds(30);
};

class VpnService : public Logger {
 public:
  VpnService(std::shared_ptr<AnalyticsService> analytics,
             std::shared_ptr<PreferencesService> preferences,
             std::unique_ptr<VpnBackend> backend = createVpnBackend(),
             Clock &clock = Clock::system(), VpnServiceTimings timings = {});
  ~VpnService() override;

  // Restores the selected server, follows the backend's states and applies the
  // first one.
  QCoro::Task<void> init();

  // Status changes only; a repeated value is never published.
  Broadcast<VPNStatus> &onChange() { return _controller; }
  VPNStatus status() const { return _status; }
  const std::optional<ServerModel> &server() const { return _server; }

  // Queued. Dials the selected server unless there is none or the tunnel is up.
  QCoro::Task<void> connect();
  // Queued. Hangs up unless already disconnected.
  QCoro::Task<void> disconnect(bool userRequested);
  // Queued as one operation: hangs up if needed (at most hangUpLimit), selects
  // `server`, calls `onBeforeConnect` and dials it.
  QCoro::Task<void> changeServer(ServerModel server, std::function<void()> onBeforeConnect);
  // Not queued: selects and stores `server` at once.
  void setServer(ServerModel server);
  // Not queued: hangs up under a dial that is under way, which ends that dial as a failure, so
  // that a hang-up queued behind it does not wait for a dial that may never end. Nothing happens
  // while no dial is under way.
  void cutDial();

  void dispose();

 private:
  QCoro::Task<void> _serial(std::function<QCoro::Task<void>()> operation);
  // Completes once every backend state published so far has been applied.
  QCoro::Task<void> _applyBackendReports();
  void _setStatus(VPNStatus newStatus);
  QCoro::Task<void> _connect();
  QCoro::Task<void> _disconnect(bool userRequested);

  std::shared_ptr<AnalyticsService> _analytics;
  std::shared_ptr<PreferencesService> _preferences;
  std::unique_ptr<VpnBackend> _backend;
  Clock &_clock;
  VpnServiceTimings _timings;
  VPNStatus _status = VPNStatus::disconnected;
  std::optional<ServerModel> _server;
  Broadcast<VPNStatus> _controller;
  bool _closed = false;
  // A backend dial is under way.
  bool _dialing = false;
  Subscription _backendSubscription;
  SerialQueue _queue;
  NextTurn _nextTurn;
};

}  // namespace tavrin
