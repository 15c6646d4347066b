#include "core/services/vpn_service.h"

#include <exception>
#include <utility>

#include "core/async/spawn.h"
#include "core/async/timeout.h"
#include "core/services/analytics/analytics_event.h"
#include "core/services/analytics/analytics_service.h"
#include "core/services/preferences_service.h"
#include "core/utils/errors.h"
#include "core/utils/windows_diagnostics.h"

namespace tavrin {
namespace {

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

QString toText(VPNStatus status) {
  switch (status) {
    case VPNStatus::connected:
      return QStringLiteral("VPNStatus.connected");
    case VPNStatus::disconnected:
      return QStringLiteral("VPNStatus.disconnected");
    case VPNStatus::connecting:
      return QStringLiteral("VPNStatus.connecting");
    case VPNStatus::disconnecting:
      return QStringLiteral("VPNStatus.disconnecting");
  }
  return QStringLiteral("VPNStatus.disconnected");
}

VPNStatus toVPNStatus(VpnBackendState state) {
  switch (state) {
    case VpnBackendState::connected:
      return VPNStatus::connected;
    case VpnBackendState::disconnected:
      return VPNStatus::disconnected;
    case VpnBackendState::connecting:
      return VPNStatus::connecting;
    case VpnBackendState::disconnecting:
      return VPNStatus::disconnecting;
  }
  return VPNStatus::disconnected;
}

VpnService::VpnService(std::shared_ptr<AnalyticsService> analytics,
                       std::shared_ptr<PreferencesService> preferences,
                       std::unique_ptr<VpnBackend> backend, Clock &clock, VpnServiceTimings timings)
    : _analytics(std::move(analytics)),
      _preferences(std::move(preferences)),
      _backend(std::move(backend)),
      _clock(clock),
      _timings(timings) {}

VpnService::~VpnService() { dispose(); }

QCoro::Task<void> VpnService::init() {
  _server = co_await _preferences->getServer();
  _backendSubscription =
      _backend->states().listen([this](VpnBackendState state) { _setStatus(toVPNStatus(state)); });
  const VpnBackendState first = co_await _backend->initialize();
  _setStatus(toVPNStatus(first));
}

QCoro::Task<void> VpnService::connect() {
  return _serial([this] { return _connect(); });
}

QCoro::Task<void> VpnService::disconnect(bool userRequested) {
  return _serial([this, userRequested] { return _disconnect(userRequested); });
}

QCoro::Task<void> VpnService::changeServer(ServerModel server,
                                           std::function<void()> onBeforeConnect) {
  return _serial([this, server = std::move(server),
                  onBeforeConnect = std::move(onBeforeConnect)]() -> QCoro::Task<void> {
    if (_status != VPNStatus::disconnected) {
      // A hang-up still running at the limit goes on; only this operation
      // gives up.
      co_await withTimeout(_disconnect(true), _timings.hangUpLimit, _clock);
    }
    setServer(server);
    if (_status == VPNStatus::disconnected) {
      if (onBeforeConnect) onBeforeConnect();
      co_await _connect();
    }
  });
}

void VpnService::setServer(ServerModel server) {
  _server = server;
  _preferences->setServer(std::move(server));
}

namespace {

// The cut's outcome shows as the dial's failure and the state that follows.
QCoro::Task<void> hangUpQuietly(QCoro::Task<void> hangUp) {
  try {
    co_await std::move(hangUp);
  } catch (...) {
  }
}

}  // namespace

void VpnService::cutDial() {
  if (!_dialing || _closed) return;
  log(QStringLiteral("VPN dial cut short by a hang-up"));
  // The backend's call keeps what it needs, so it may end after this service has gone.
  spawn(hangUpQuietly(_backend->disconnect()));
}

void VpnService::dispose() {
  _backendSubscription.cancel();
  if (_backend) _backend->dispose();
  _closed = true;
  // Operations waiting for a turn end now, with DisposedError, and the ones queued behind them
  // fail the same way as they start.
  _nextTurn.cancel();
}

QCoro::Task<void> VpnService::_serial(std::function<QCoro::Task<void>()> operation) {
  // The queue starts each operation after the previous one has ended, failed or
  // not; the caller still sees this operation's own failure.
  return _queue.run([this, operation = std::move(operation)]() -> QCoro::Task<void> {
    // States the previous operation's reads published are applied before
    // this one looks at the status: a connect right behind a successful one
    // then finds "connected" and does nothing.
    co_await _applyBackendReports();
    try {
      co_await operation();
    } catch (...) {
      log(QStringLiteral("VPN operation failed: ") + errorTypeAndCode(std::current_exception()));
      throw;
    }
  });
}

// The backend publishes the states its reads see on a stream that delivers in
// a later turn of the event loop, while its connect and disconnect return to
// the operation in the turn of their last read. Left alone, the operation's
// next step would run ahead of the reports that call has just published, and
// those reports would land afterwards as if they were news (a hang-up's
// "disconnected" in the middle of the next dial, a failed dial's "connecting"
// after the status has settled on "disconnected"). So before an operation sets
// a status of its own after a backend call, it lets every report queued so far
// reach the service: deliveries are posted in order, so one turn behind them
// is enough. Reports are then applied in the order they were read, and the
// operation's own step comes last. The queue does the same before each
// operation starts.
QCoro::Task<void> VpnService::_applyBackendReports() { co_await _nextTurn.wait(); }

void VpnService::_setStatus(VPNStatus newStatus) {
  if (newStatus == _status) return;
  const QString line =
      QStringLiteral("VPN state ") + toText(_status) + QStringLiteral(" -> ") + toText(newStatus);
  WindowsDiagnostics::write(line);
  log(line);
  _status = newStatus;
  if (!_closed) _controller.send(newStatus);
}

QCoro::Task<void> VpnService::_connect() {
  if (!_server || _status == VPNStatus::connected) co_return;
  const ServerModel server = *_server;
  const QString serverId = QString::number(server.id);
  log(QStringLiteral("VPN connect requested; serverId=") + serverId + QStringLiteral("; state=") +
      toText(_status));
  _setStatus(VPNStatus::connecting);
  std::exception_ptr dialFailure;
  _dialing = true;
  try {
    co_await _backend->connect(server.serverAddress, server.username, server.password);
  } catch (...) {
    dialFailure = std::current_exception();
  }
  _dialing = false;
  if (dialFailure) {
    log(QStringLiteral("VPN connect failed; serverId=") + serverId + QStringLiteral("; error=") +
        errorTypeAndCode(dialFailure));
    // A tunnel the system still reports as coming up must not revive the
    // status after this.
    co_await _applyBackendReports();
    _setStatus(VPNStatus::disconnected);
    std::rethrow_exception(dialFailure);
  }
  // "connected" itself arrives through the backend's state stream.
  try {
    co_await _analytics->logEvent(std::make_shared<const ConnectToVpnEvent>(server));
  } catch (...) {
    log(QStringLiteral("VPN connect analytics failed: ") +
        errorTypeAndCode(std::current_exception()));
  }
}

QCoro::Task<void> VpnService::_disconnect(bool userRequested) {
  if (_status == VPNStatus::disconnected) co_return;
  log(QStringLiteral("VPN disconnect requested; serverId=") +
      (_server ? QString::number(_server->id) : QStringLiteral("null")) +
      QStringLiteral("; state=") + toText(_status) + QStringLiteral("; userRequested=") +
      boolText(userRequested));
  _setStatus(VPNStatus::disconnecting);
  try {
    co_await _backend->disconnect();
  } catch (...) {
    // The status stays "disconnecting" until the backend reports otherwise.
    log(QStringLiteral("VPN disconnect failed; error=") +
        errorTypeAndCode(std::current_exception()));
    throw;
  }
  // The hang-up's own "disconnected" is applied now, not in the middle of a
  // dial that may follow.
  co_await _applyBackendReports();
  _setStatus(VPNStatus::disconnected);
  if (_server) {
    try {
      co_await _analytics->logEvent(
          std::make_shared<const DisconnectFromVpnEvent>(*_server, userRequested));
    } catch (...) {
      log(QStringLiteral("VPN disconnect analytics failed: ") +
          errorTypeAndCode(std::current_exception()));
    }
  }
}

}  // namespace tavrin
