// The state holder through which the screens drive the tunnel. On top of the VPN service it
// refuses to connect without a signed-in user or a selected server, reports the connection
// intent, turns failures into one readable notice, notices dials that Windows drops or never
// finishes, disconnects when the user signs out, picks a first server, measures how long the
// tunnel has been up (across restarts of the app) and asks for a store review at good moments.
// It also keeps what the user asked for: a tunnel that goes down without the user's Disconnect, a
// server switch or a sign-out is repaired by a Reconnector while the screens say so.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/broadcast.h"
#include "core/async/next_turn.h"
#include "core/models/server_model.h"
#include "core/platform/sleep_watcher.h"
#include "core/providers/reconnector.h"
#include "core/services/vpn/network_reachability.h"
#include "core/services/vpn_service.h"
#include "core/utils/clock.h"
#include "core/utils/logger.h"

class QQmlEngine;
class QJSEngine;

namespace tavrin {

class NetworkService;
class PreferencesService;
class ReviewRequestStorage;
class SnackBarService;
class UserProvider;

// What the controller needs of the user state: whether someone is signed in, and word of every
// change.
class UserState {
 public:
  virtual ~UserState() = default;
  virtual bool isAuthorized() const = 0;
  // `listener` runs after every change notification until the subscription goes.
  [[nodiscard]] virtual Subscription addListener(std::function<void()> listener) = 0;
};

// The user state of any QObject holder with `bool isAuthorized() const` and a `changed()` signal,
// UserProvider among them. The holder must outlive the adapter.
template <typename Holder>
class HolderUserState final : public UserState {
 public:
  explicit HolderUserState(Holder* holder) : _holder(holder) {}
  bool isAuthorized() const override { return _holder->isAuthorized(); }
  Subscription addListener(std::function<void()> listener) override {
    const QMetaObject::Connection connection =
        QObject::connect(_holder, &Holder::changed, _holder, std::move(listener));
    return Subscription([connection] { QObject::disconnect(connection); });
  }

 private:
  Holder* _holder;
};

template <typename Holder>
std::unique_ptr<UserState> userStateOf(Holder& holder) {
  return std::make_unique<HolderUserState<Holder>>(&holder);
}

struct VpnProviderTimings {
  // How long a dial may stay "connecting" before the user is told and it is hung up; unset means
  // the detector's own limit of three minutes.
  std::optional<Clock::Duration> connectionTimeout;
  // How often the elapsed time on screen moves on.
  Clock::Duration sessionTick = std::chrono::seconds(1);
  // How long the tunnel must stay up after the first connection before a review is asked for.
  Clock::Duration firstConnectionReviewDelay = std::chrono::seconds(2);
  // How a dropped tunnel is brought back.
  ReconnectTimings reconnect;
};

class VpnProvider : public QObject, public Logger {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // The selected server without its credentials: {id, name, flag, country, serverAddress,
  // ipAddress}, or null.
  Q_PROPERTY(QVariant server READ serverData NOTIFY changed)
  // "connected", "disconnected", "connecting" or "disconnecting".
  Q_PROPERTY(QString status READ statusName NOTIFY changed)
  // Whole seconds since the tunnel session began.
  Q_PROPERTY(int connectionTime READ connectionTime NOTIFY changed)
  Q_PROPERTY(bool isSessionActive READ isSessionActive NOTIFY changed)
  // A tunnel the user wants went down and is being brought back; the status stays the tunnel's.
  Q_PROPERTY(bool isReconnecting READ isReconnecting NOTIFY changed)
  // While reconnecting: there is no network, so nothing is dialed until one is back.
  Q_PROPERTY(bool isWaitingForNetwork READ isWaitingForNetwork NOTIFY changed)

 public:
  // Asks the platform for a store review; never fails.
  using ReviewRequester = std::function<QCoro::Task<void>()>;

  // Without `requestReview`, the review channel of the engine binding is used.
  VpnProvider(std::shared_ptr<NetworkService> networkService,
              std::shared_ptr<PreferencesService> preferences,
              std::shared_ptr<ReviewRequestStorage> reviewStorage,
              std::shared_ptr<SnackBarService> snackBarService,
              std::unique_ptr<UserState> userProvider, std::shared_ptr<VpnService> vpnService,
              Clock& clock = Clock::system(), VpnProviderTimings timings = {},
              ReviewRequester requestReview = {});
  // The same, following the app's UserProvider, which must outlive this holder.
  VpnProvider(std::shared_ptr<NetworkService> networkService,
              std::shared_ptr<PreferencesService> preferences,
              std::shared_ptr<ReviewRequestStorage> reviewStorage,
              std::shared_ptr<SnackBarService> snackBarService, UserProvider& userProvider,
              std::shared_ptr<VpnService> vpnService, Clock& clock = Clock::system(),
              VpnProviderTimings timings = {}, ReviewRequester requestReview = {});
  ~VpnProvider() override;

  // Follows the user state, initialises the service, then the tunnel's statuses; resumes the
  // elapsed time of a tunnel that survived a restart. Never fails.
  QCoro::Task<void> init();

  // A failed attempt becomes an error notice, never a failure of the call.
  QCoro::Task<void> connect();
  // A failed hang-up reaches the caller. Only the connection button passes true.
  QCoro::Task<void> disconnect(bool userRequested = false);
  // Selects `server` and dials it; a failure reaches the caller.
  QCoro::Task<void> changeServer(ServerModel server);
  // Selects `server` without dialing.
  void setServer(ServerModel server);

  void dispose();

  const std::optional<ServerModel>& server() const { return _vpnService->server(); }
  VPNStatus status() const { return _vpnService->status(); }
  int connectionTime() const { return _secondsPassed; }
  bool isSessionActive() const { return _isSessionActive; }
  bool isReconnecting() const { return _reconnector->isActive(); }
  bool isWaitingForNetwork() const {
    return _reconnector->phase() == Reconnector::Phase::waitingForNetwork;
  }

  // Follows whether a network exists, so that a dropped tunnel waits for one instead of dialing
  // into nothing. Without it the network is taken as always there.
  void setReachability(std::shared_ptr<NetworkReachability> reachability);

  // Follows the machine's sleep through `watcher`, which the provider keeps; null changes nothing.
  void setSleepWatcher(std::unique_ptr<SleepWatcher> watcher);

  // The machine is about to sleep: a wanted tunnel is taken down cleanly and remembered.
  // Completes once it is down, so the system may hold its sleep until then. Never fails.
  QCoro::Task<void> prepareForSleep();
  // The machine woke up: a tunnel taken down for the sleep is brought back once a network is
  // there, as after a drop.
  void resumeFromSleep();

  QVariant serverData() const;
  QString statusName() const;

  // The full record, credentials included, of the server with an id, as the server catalogue
  // holds it.
  using ServerLookup = std::function<std::optional<ServerModel>(qint64 id)>;
  // QML knows servers only by their public fields; the records it names by id are found here.
  // Without a lookup, only the selected server can be named.
  void setServerLookup(ServerLookup lookup) { _serverLookup = std::move(lookup); }

  // QML starts the operations without waiting; failures of disconnect and server changes go to
  // the platform error hook. A server is named by its id; an id nobody knows is logged and
  // changes nothing.
  Q_INVOKABLE void startConnect();
  Q_INVOKABLE void startDisconnect(bool userRequested = false);
  Q_INVOKABLE void startChangeServer(qint64 serverId);
  Q_INVOKABLE void startSetServer(qint64 serverId);

  // The QML singleton asks the state tree for the holder.
  static void setLookup(std::function<VpnProvider*()> lookup);
  static VpnProvider* create(QQmlEngine*, QJSEngine*);

 signals:
  void changed();

 private:
  class ConnectionErrorDetector;

  QCoro::Task<void> _validateConnection();
  void _onVpnStatus(VPNStatus status);
  void _startSessionTimer();
  void _tickSession();
  void _stopSessionTimer();
  void _bootstrapSessionFromStored();
  void _resetVPNTimePrefs();
  QCoro::Task<void> _reportConnectionIntent();
  QCoro::Task<void> _requestReviewAfterFirstConnection();
  void _onConnectionTimeout();
  void _onDisconnectedAfterDialing();
  std::optional<ServerModel> _serverById(qint64 id) const;
  // Whether a status change is the tunnel going away or coming back without the user's say.
  void _followIntent(VPNStatus status);
  void _onReconnectGaveUp();
  // Ends a reconnect round at once, cutting short a redial under way.
  void _endRound();
  // One dial of a reconnect round; whether the tunnel is up afterwards.
  QCoro::Task<bool> _reconnectAttempt();

  std::shared_ptr<PreferencesService> _preferences;
  std::shared_ptr<ReviewRequestStorage> _reviewStorage;
  std::shared_ptr<NetworkService> _networkService;
  std::shared_ptr<SnackBarService> _snackBarService;
  std::unique_ptr<UserState> _userProvider;
  std::shared_ptr<VpnService> _vpnService;
  Clock& _clock;
  VpnProviderTimings _timings;
  ReviewRequester _requestReview;
  ServerLookup _serverLookup;

  Subscription _statusSubscription;
  Subscription _userSubscription;
  int _secondsPassed = 0;
  std::unique_ptr<ClockTimer> _sessionTimer;
  // The delay before the first connection's review request.
  std::unique_ptr<ClockTimer> _reviewTimer;
  bool _isSessionActive = false;
  bool _isConnecting = false;
  // Set once the service has read the stored server; user changes before that wait for init().
  bool _serviceReady = false;
  std::unique_ptr<ConnectionErrorDetector> _errorDetector;
  bool _disposed = false;
  NextTurn _nextTurn;

  // The user wants the tunnel up: set when it comes up, cleared by the user's Disconnect, a server
  // switch, a sign-out or giving up.
  bool _wantsTunnel = false;
  // Hang-ups and server switches under way: the statuses they cause are nobody's drop.
  int _intentionalChanges = 0;
  // The elapsed seconds at the drop, from which the count goes on once the tunnel is back.
  std::optional<int> _resumeSeconds;
  // The tunnel was taken down for a sleep and is to come back on waking.
  bool _downForSleep = false;
  std::unique_ptr<Reconnector> _reconnector;
  std::shared_ptr<NetworkReachability> _reachability;
  Subscription _reachabilitySubscription;
  std::unique_ptr<SleepWatcher> _sleepWatcher;
};

}  // namespace tavrin
