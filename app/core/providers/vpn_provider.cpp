#include "core/providers/vpn_provider.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

#include "core/async/completion.h"
#include "core/async/spawn.h"
#include "core/providers/user_provider.h"
#include "core/services/network/network_service.h"
#include "core/services/preferences_service.h"
#include "core/services/review_request_storage.h"
#include "core/services/snack_bar_service.h"
#include "core/utils/errors.h"
#include "core/utils/review_request.h"
#include "core/utils/windows_diagnostics.h"

namespace tavrin {
namespace {

std::function<VpnProvider*()> g_lookup;

// The one notice a failed connect shows.
QString connectFailureNotice(const std::exception_ptr& error) {
  const QString prefix = QStringLiteral("VPN connection failed (");
  try {
    std::rethrow_exception(error);
  } catch (const PlatformError& platform) {
    const QString message =
        platform.message().isEmpty() ? QStringLiteral("Unknown Windows error") : platform.message();
    return prefix + platform.code() + QStringLiteral("): ") + message;
  } catch (const AppError& other) {
    return prefix + other.typeName() + QStringLiteral("): ") + other.message();
  } catch (const std::exception& other) {
    return prefix + typeNameOf(other) + QStringLiteral("): ") + QString::fromUtf8(other.what());
  } catch (...) {
    return prefix + typeNameOf(error) + QStringLiteral("): ");
  }
}

// The selected server as QML may see it: never its credentials.
QVariant publicServerData(const std::optional<ServerModel>& server) {
  if (!server) return QVariant();
  QVariantMap data{{QStringLiteral("id"), server->id},
                   {QStringLiteral("name"), server->name},
                   {QStringLiteral("flag"), server->flag},
                   {QStringLiteral("country"), server->country},
                   {QStringLiteral("serverAddress"), server->serverAddress}};
  data.insert(QStringLiteral("ipAddress"),
              server->ipAddress ? QVariant(*server->ipAddress) : QVariant());
  return data;
}

}  // namespace

// Watches the statuses for dials that Windows drops right after dialing, and for dials that
// stay pending too long. The pending timer runs whether or not the detector is enabled.
class VpnProvider::ConnectionErrorDetector {
 public:
  static constexpr Clock::Duration kConnectionTimeout = std::chrono::seconds(180);

  ConnectionErrorDetector(std::function<void()> onDisconnectedAfterDialing,
                          std::function<void()> onTimeout, Clock& clock,
                          Clock::Duration timeout = kConnectionTimeout)
      : onDisconnectedAfterDialing(std::move(onDisconnectedAfterDialing)),
        onTimeout(std::move(onTimeout)),
        _clock(clock),
        _connectionTimeout(timeout) {}

  void enable() { _enabled = true; }
  void disable() { _enabled = false; }

  void onStateUpdated(VPNStatus status) {
    if (status == VPNStatus::connecting) {
      _timer = _clock.every(_connectionTimeout, [this] {
        // Fires once: the handle is gone before the callback can start anything new.
        const std::unique_ptr<ClockTimer> fired = std::move(_timer);
        onTimeout();
      });
    } else {
      _timer.reset();
    }
    if (_lastStatus == VPNStatus::connecting &&
        (status == VPNStatus::disconnected || status == VPNStatus::disconnecting) && _enabled) {
      onDisconnectedAfterDialing();
    }
    _lastStatus = status;
  }

  void dispose() { _timer.reset(); }

  std::function<void()> onDisconnectedAfterDialing;
  std::function<void()> onTimeout;

 private:
  Clock& _clock;
  Clock::Duration _connectionTimeout;
  bool _enabled = false;
  std::optional<VPNStatus> _lastStatus;
  std::unique_ptr<ClockTimer> _timer;
};

VpnProvider::VpnProvider(std::shared_ptr<NetworkService> networkService,
                         std::shared_ptr<PreferencesService> preferences,
                         std::shared_ptr<ReviewRequestStorage> reviewStorage,
                         std::shared_ptr<SnackBarService> snackBarService,
                         std::unique_ptr<UserState> userProvider,
                         std::shared_ptr<VpnService> vpnService, Clock& clock,
                         VpnProviderTimings timings, ReviewRequester requestReview)
    : _preferences(std::move(preferences)),
      _reviewStorage(std::move(reviewStorage)),
      _networkService(std::move(networkService)),
      _snackBarService(std::move(snackBarService)),
      _userProvider(std::move(userProvider)),
      _vpnService(std::move(vpnService)),
      _clock(clock),
      _timings(timings),
      _requestReview(std::move(requestReview)) {
  if (!_requestReview) _requestReview = [] { return tavrin::requestReview(); };
  _errorDetector = std::make_unique<ConnectionErrorDetector>(
      [this] { _onDisconnectedAfterDialing(); }, [this] { _onConnectionTimeout(); }, _clock,
      _timings.connectionTimeout.value_or(ConnectionErrorDetector::kConnectionTimeout));
  _reconnector = std::make_unique<Reconnector>(
      _clock, _timings.reconnect, [this] { return _reconnectAttempt(); },
      [this] { _onReconnectGaveUp(); }, [this] { emit changed(); });
}

VpnProvider::VpnProvider(std::shared_ptr<NetworkService> networkService,
                         std::shared_ptr<PreferencesService> preferences,
                         std::shared_ptr<ReviewRequestStorage> reviewStorage,
                         std::shared_ptr<SnackBarService> snackBarService,
                         UserProvider& userProvider, std::shared_ptr<VpnService> vpnService,
                         Clock& clock, VpnProviderTimings timings, ReviewRequester requestReview)
    : VpnProvider(std::move(networkService), std::move(preferences), std::move(reviewStorage),
                  std::move(snackBarService), userStateOf(userProvider), std::move(vpnService),
                  clock, timings, std::move(requestReview)) {}

VpnProvider::~VpnProvider() { dispose(); }

QCoro::Task<void> VpnProvider::init() {
  // A user change that comes while the service still reads the stored server would find no
  // server and choose the catalogue's first over the stored one; init() checks once it is read.
  _userSubscription = _userProvider->addListener([this] {
    if (_serviceReady) spawn(_validateConnection());
  });
  // The app may close while the stored server is still being read (the window is up from the
  // splash on): the read then fails as the channel closes, after this holder has gone.
  const QPointer<VpnProvider> self(this);
  try {
    co_await _vpnService->init();
    if (!self) co_return;
    _serviceReady = true;
    co_await _validateConnection();
  } catch (...) {
    if (self)
      log(QStringLiteral("VPNProvider init error: ") + errorTypeAndCode(std::current_exception()));
  }
  if (!self) co_return;
  _statusSubscription =
      _vpnService->onChange().listen([this](const VPNStatus& status) { _onVpnStatus(status); });
  if (_vpnService->status() == VPNStatus::connected) {
    // The tunnel outlived the previous run of the app: it was wanted then, and is watched now.
    _wantsTunnel = true;
    _bootstrapSessionFromStored();
  } else {
    _resetVPNTimePrefs();
  }
  emit changed();
}

QCoro::Task<void> VpnProvider::connect() {
  if (!_userProvider->isAuthorized()) {
    log(QStringLiteral("User is not allowed to use VPN."));
    co_return;
  }
  if (!_vpnService->server()) {
    _snackBarService->show(QCoreApplication::translate("VpnProvider", "choose_server"),
                           SnackBarType::error);
    co_return;
  }
  // A connect of the user's own replaces a round that is bringing the tunnel back.
  _reconnector->cancel();
  _downForSleep = false;
  spawn(_reportConnectionIntent());
  _isConnecting = true;
  _errorDetector->enable();
  // Cleared however this call ends, so the detector speaks again for later drops.
  struct ClearConnecting {
    bool& flag;
    ~ClearConnecting() { flag = false; }
  } clearConnecting{_isConnecting};

  std::exception_ptr failure;
  try {
    co_await _vpnService->connect();
    // The states the backend published at the end of the dial are applied first.
    co_await _nextTurn.wait();
    if (_vpnService->status() == VPNStatus::disconnected) {
      throw PlatformError(QStringLiteral("state"),
                          QStringLiteral("connect/state: Windows disconnected during dialing."));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Disposed meanwhile: the cancellation resumed this inside dispose(); nothing to report.
  if (failure && !_disposed) {
    log(QStringLiteral("VPN connect failed in provider: ") + errorTypeAndCode(failure));
    _errorDetector->disable();
    _snackBarService->show(connectFailureNotice(failure), SnackBarType::error);
  } else if (_intentionalChanges == 0 && _vpnService->status() == VPNStatus::connected) {
    // Only a dial that worked makes the tunnel wanted: a failed one was reported above.
    _wantsTunnel = true;
  }
}

namespace {

// Counts a change the provider makes itself while it lasts, so that the status it causes is not
// taken for a drop.
struct IntentionalChange {
  explicit IntentionalChange(int& count) : count(count) { ++count; }
  ~IntentionalChange() { --count; }
  IntentionalChange(const IntentionalChange&) = delete;
  IntentionalChange& operator=(const IntentionalChange&) = delete;
  int& count;
};

}  // namespace

QCoro::Task<void> VpnProvider::disconnect(bool userRequested) {
  // Whoever hangs up, the tunnel is no longer wanted, and a round bringing it back stops at once.
  _wantsTunnel = false;
  _downForSleep = false;
  _resumeSeconds.reset();
  _endRound();
  const IntentionalChange change{_intentionalChanges};
  co_await _vpnService->disconnect(userRequested);
  _wantsTunnel = false;
  _stopSessionTimer();
  _errorDetector->disable();
  if (userRequested) {
    const bool allowed = co_await _reviewStorage->registerReviewRequestIfAllowed();
    if (allowed) co_await _requestReview();
  }
}

QCoro::Task<void> VpnProvider::changeServer(ServerModel server) {
  // The user's new choice replaces the tunnel wanted so far and any round bringing it back.
  _wantsTunnel = false;
  _downForSleep = false;
  _resumeSeconds.reset();
  _endRound();
  const IntentionalChange intentional{_intentionalChanges};
  QCoro::Task<void> change =
      _vpnService->changeServer(std::move(server), [this] { spawn(_reportConnectionIntent()); });
  co_await change;
  _wantsTunnel = _vpnService->status() == VPNStatus::connected;
  emit changed();
}

void VpnProvider::setServer(ServerModel server) {
  _vpnService->setServer(std::move(server));
  emit changed();
}

void VpnProvider::dispose() {
  if (_disposed) return;
  _disposed = true;
  _statusSubscription.cancel();
  _userSubscription.cancel();
  _reachabilitySubscription.cancel();
  _sleepWatcher.reset();
  _reconnector->cancel();
  _sessionTimer.reset();
  _reviewTimer.reset();
  _vpnService->dispose();
  _errorDetector->dispose();
  _nextTurn.cancel();
}

QVariant VpnProvider::serverData() const { return publicServerData(_vpnService->server()); }

QString VpnProvider::statusName() const {
  return toText(_vpnService->status()).mid(int(qstrlen("VPNStatus.")));
}

QCoro::Task<void> VpnProvider::_validateConnection() {
  const VPNStatus status = _vpnService->status();
  const bool isActive = status == VPNStatus::connected || status == VPNStatus::connecting;
  const bool isAuthorized = _userProvider->isAuthorized();
  if (isAuthorized && !_vpnService->server()) {
    log(QStringLiteral("No server selected, choosing the first available one"));
    try {
      const QList<ServerModel> servers = co_await _networkService->fetchServers();
      if (!servers.isEmpty()) setServer(servers.first());
    } catch (...) {
      log(QStringLiteral("Failed to choose a server: ") +
          errorTypeAndCode(std::current_exception()));
    }
  } else if (isAuthorized) {
    log(QStringLiteral("User can use current VPN server, connection approved..."));
  } else if (isActive || _reconnector->isActive()) {
    WindowsDiagnostics::write(QStringLiteral("VPN disconnect requested: no authorized session"));
    log(QStringLiteral("User cannot use VPN, aborting connection..."));
    co_await disconnect();
  }
}

void VpnProvider::_onVpnStatus(VPNStatus status) {
  _errorDetector->onStateUpdated(status);
  _followIntent(status);
  // Haptic feedback on connected and disconnected is a no-op on the desktop.
  switch (status) {
    case VPNStatus::connected:
      _startSessionTimer();
      emit changed();
      spawn(_requestReviewAfterFirstConnection());
      break;
    case VPNStatus::disconnected:
      _stopSessionTimer();
      break;
    case VPNStatus::connecting:
    case VPNStatus::disconnecting:
      emit changed();
      break;
  }
}

void VpnProvider::_startSessionTimer() {
  if (_isSessionActive) return;
  _isSessionActive = true;
  if (const std::optional<int> resumed = std::exchange(_resumeSeconds, std::nullopt)) {
    // Back after a drop: the count goes on from where it stopped, leaving out the time down.
    spawn(_preferences->setVPNStartTime(_clock.now().addSecs(-*resumed)));
  } else if (!_preferences->getVPNStartTime()) {
    // Written only when missing, so a session keeps its start across restarts of the app.
    spawn(_preferences->setVPNStartTime(_clock.now()));
  }
  _tickSession();
  _sessionTimer = _clock.every(_timings.sessionTick, [this] {
    _tickSession();
    emit changed();
  });
}

void VpnProvider::_tickSession() {
  const std::optional<qint64> start = _preferences->getVPNStartTime();
  if (!start) return;
  const qint64 now = _clock.millisecondsSinceEpoch();
  // A clock set back before the start shows zero, not a negative time; so does a start before the
  // epoch, which only a damaged or edited preferences file holds. Within those bounds the
  // subtraction cannot overflow, and the count is capped at what the property can carry.
  if (*start < 0 || *start >= now) {
    _secondsPassed = 0;
    return;
  }
  _secondsPassed = int(std::min<qint64>((now - *start) / 1000, std::numeric_limits<int>::max()));
}

void VpnProvider::_stopSessionTimer() {
  _sessionTimer.reset();
  _isSessionActive = false;
  _secondsPassed = 0;
  _resetVPNTimePrefs();
  emit changed();
}

void VpnProvider::_bootstrapSessionFromStored() {
  _tickSession();
  _startSessionTimer();
}

void VpnProvider::_resetVPNTimePrefs() { spawn(_preferences->resetVPNStartTime()); }

QCoro::Task<void> VpnProvider::_reportConnectionIntent() {
  if (!_vpnService->server()) {
    log(QStringLiteral("No server selected, skipping connection intent report"));
    co_return;
  }
  try {
    QCoro::Task<void> report =
        _networkService->reportConnectionIntent(_clock.now(), _vpnService->server()->id);
    co_await report;
  } catch (...) {
    log(QStringLiteral("Error reporting connection intent"));
  }
}

QCoro::Task<void> VpnProvider::_requestReviewAfterFirstConnection() {
  const bool allowed = co_await _reviewStorage->registerFirstConnectionReviewIfAllowed();
  if (!allowed || _disposed) co_return;
  // A timer the provider owns rather than a sleep: once the provider is disposed nothing waits
  // on the delay, and nothing resumes on a provider that is gone.
  _reviewTimer = _clock.singleShot(_timings.firstConnectionReviewDelay, [this] {
    if (_vpnService->status() == VPNStatus::connected) spawn(_requestReview());
  });
}

void VpnProvider::_onConnectionTimeout() {
  _snackBarService->show(QStringLiteral("Windows VPN connection is still pending after 3 minutes."),
                         SnackBarType::error);
  // A dial of this app that is still running keeps the hang-up waiting in the service's queue.
  spawn(disconnect());
}

void VpnProvider::_onDisconnectedAfterDialing() {
  // While connect() runs, it reports the failure itself; while reconnecting, a failed attempt is
  // only the next step of the round.
  if (_isConnecting || _reconnector->isActive()) return;
  _snackBarService->show(
      QStringLiteral("VPN connection failed: Windows disconnected after dialing."),
      SnackBarType::error);
}

void VpnProvider::setReachability(std::shared_ptr<NetworkReachability> reachability) {
  _reachabilitySubscription.cancel();
  _reachability = std::move(reachability);
  if (!_reachability) {
    _reconnector->setOnline(true);
    return;
  }
  _reconnector->setOnline(_reachability->isOnline());
  _reachabilitySubscription =
      _reachability->onChange([this](bool online) { _reconnector->setOnline(online); });
}

void VpnProvider::setSleepWatcher(std::unique_ptr<SleepWatcher> watcher) {
  _sleepWatcher = std::move(watcher);
  if (!_sleepWatcher) return;
  _sleepWatcher->start([this] { return prepareForSleep(); }, [this] { resumeFromSleep(); });
}

QCoro::Task<void> VpnProvider::prepareForSleep() {
  if (!_wantsTunnel) co_return;
  log(QStringLiteral("Going to sleep; the tunnel goes down until the machine wakes"));
  if (_isSessionActive) _resumeSeconds = _secondsPassed;
  _endRound();
  _downForSleep = true;
  const IntentionalChange change{_intentionalChanges};
  try {
    co_await _vpnService->disconnect(false);
  } catch (...) {
    log(QStringLiteral("Hang-up before sleep failed: ") +
        errorTypeAndCode(std::current_exception()));
  }
}

void VpnProvider::resumeFromSleep() {
  if (!std::exchange(_downForSleep, false) || !_wantsTunnel) return;
  log(QStringLiteral("Woke up; bringing the tunnel back"));
  _reconnector->tunnelDropped();
}

void VpnProvider::_followIntent(VPNStatus status) {
  // The user's own connect, hang-up or server switch reports its outcome itself. A status the
  // service has already moved past by the time it is delivered here says nothing any more.
  if (_isConnecting || _intentionalChanges > 0 || status != _vpnService->status()) return;
  if (status == VPNStatus::connected) {
    // Up through a round's attempt, or by the system's own doing while the app watched.
    _wantsTunnel = true;
    _reconnector->tunnelUp();
    return;
  }
  // Down for a sleep is no drop, even when the hang-up's status arrives after it ended.
  if (status != VPNStatus::disconnected || !_wantsTunnel || _downForSleep) return;
  // Gone without anyone asking: the elapsed count stops here and goes on once it is back.
  if (_isSessionActive) _resumeSeconds = _secondsPassed;
  _reconnector->tunnelDropped();
}

QCoro::Task<bool> VpnProvider::_reconnectAttempt() {
  // Like the user's connect: dispose() fails both waits while the provider still exists.
  co_await _vpnService->connect();
  // The states the backend published at the end of the dial are applied first.
  co_await _nextTurn.wait();
  co_return _vpnService->status() == VPNStatus::connected;
}

void VpnProvider::_endRound() {
  // A redial that hangs would hold up the hang-up queued behind it: the user's word goes first.
  if (_reconnector->phase() == Reconnector::Phase::dialing) {
    // The cut dial's failure is the user's doing, not one to report.
    _errorDetector->disable();
    _vpnService->cutDial();
  }
  _reconnector->cancel();
}

void VpnProvider::_onReconnectGaveUp() {
  _wantsTunnel = false;
  // The last attempt's failure reaches the detector after this; the notice below says it all.
  _errorDetector->disable();
  _resumeSeconds.reset();
  _snackBarService->show(QCoreApplication::translate("VpnProvider", "reconnect_failed"),
                         SnackBarType::error);
}

void VpnProvider::startConnect() { spawn(connect()); }

void VpnProvider::startDisconnect(bool userRequested) { spawn(disconnect(userRequested)); }

std::optional<ServerModel> VpnProvider::_serverById(qint64 id) const {
  if (_serverLookup) {
    if (std::optional<ServerModel> listed = _serverLookup(id)) return listed;
  }
  // The selected server may be named before the catalogue has loaded.
  const std::optional<ServerModel>& selected = _vpnService->server();
  if (selected && selected->id == id) return selected;
  return std::nullopt;
}

void VpnProvider::startChangeServer(qint64 serverId) {
  std::optional<ServerModel> server = _serverById(serverId);
  if (!server) {
    log(QStringLiteral("Server change ignored: no server with the requested id"));
    return;
  }
  spawn(changeServer(std::move(*server)));
}

void VpnProvider::startSetServer(qint64 serverId) {
  std::optional<ServerModel> server = _serverById(serverId);
  if (!server) {
    log(QStringLiteral("Server selection ignored: no server with the requested id"));
    return;
  }
  setServer(std::move(*server));
}

void VpnProvider::setLookup(std::function<VpnProvider*()> lookup) { g_lookup = std::move(lookup); }

VpnProvider* VpnProvider::create(QQmlEngine*, QJSEngine*) {
  Q_ASSERT_X(g_lookup, "VpnProvider", "no state tree to look the holder up in");
  VpnProvider* provider = g_lookup();
  QQmlEngine::setObjectOwnership(provider, QQmlEngine::CppOwnership);
  return provider;
}

}  // namespace tavrin
