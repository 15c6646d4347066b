#include "core/providers/tray_presence.h"

#include <utility>

#include "core/async/spawn.h"
#include "core/providers/vpn_provider.h"

namespace tavrin {
namespace {

class ProviderTrayTunnel final : public TrayTunnel {
 public:
  ProviderTrayTunnel(VpnProvider& provider, std::function<bool()> signedIn)
      : _provider(provider), _signedIn(std::move(signedIn)) {}

  VPNStatus status() const override { return _provider.status(); }
  bool isReconnecting() const override { return _provider.isReconnecting(); }
  QString serverName() const override {
    const auto& server = _provider.server();
    return server ? server->name : QString();
  }
  bool canConnect() const override { return _provider.server().has_value() && _signedIn(); }
  QCoro::Task<void> connect() override { return _provider.connect(); }
  // Not the connection button's: no review is asked for while the window may be hidden.
  QCoro::Task<void> disconnect() override { return _provider.disconnect(false); }
  Subscription onChange(std::function<void()> listener) override {
    const QMetaObject::Connection connection =
        QObject::connect(&_provider, &VpnProvider::changed, &_provider, std::move(listener));
    return Subscription([connection] { QObject::disconnect(connection); });
  }

 private:
  VpnProvider& _provider;
  std::function<bool()> _signedIn;
};

// A tunnel the user can end: up, on its way up, or being brought back.
bool isUnderWay(VPNStatus status, bool reconnecting) {
  return reconnecting || status == VPNStatus::connected || status == VPNStatus::connecting;
}

}  // namespace

std::unique_ptr<TrayTunnel> trayTunnelOf(VpnProvider& provider, std::function<bool()> signedIn) {
  return std::make_unique<ProviderTrayTunnel>(provider, std::move(signedIn));
}

TrayPresence::TrayPresence(std::shared_ptr<TrayHost> host, std::unique_ptr<TrayTunnel> tunnel,
                           TrayEnvironment environment)
    : _host(std::move(host)), _tunnel(std::move(tunnel)), _env(std::move(environment)) {}

TrayPresence::~TrayPresence() {
  *_alive = false;
  _tunnelSubscription.cancel();
  // The host may still call in while the engine goes down: nothing is left to answer it.
  _host->listen([](bool) {}, [](const QString&) {});
}

void TrayPresence::start() {
  _lastStatus = _tunnel->status();
  _wasReconnecting = _tunnel->isReconnecting();
  _attempt = _lastStatus == VPNStatus::connecting && !_wasReconnecting;
  _host->listen([this](bool available) { _onAvailable(available); },
                [this](const QString& command) { _onCommand(command); });
  _tunnelSubscription = _tunnel->onChange([this] { _onTunnelChange(); });
  refresh(true);
}

QString TrayPresence::_text(const char* key, const QVariantMap& arguments) const {
  return _env.text(QString::fromLatin1(key), arguments);
}

TrayMenu TrayPresence::menu() const {
  const VPNStatus status = _tunnel->status();
  const bool reconnecting = _tunnel->isReconnecting();
  const QVariantMap server{{QStringLiteral("server"), _tunnel->serverName()}};
  TrayMenu menu;
  QString state;
  if (reconnecting) {
    menu.state = QStringLiteral("reconnecting");
    state = _text("tray_reconnecting_to", server);
  } else if (status == VPNStatus::connected) {
    menu.state = QStringLiteral("connected");
    state = _text("tray_connected_to", server);
  } else if (status == VPNStatus::connecting) {
    menu.state = QStringLiteral("connecting");
    state = _text("tray_connecting_to", server);
  } else if (status == VPNStatus::disconnecting) {
    // On its way down: shown as busy, like a dial.
    menu.state = QStringLiteral("connecting");
    state = _text("disconnecting");
  } else {
    menu.state = QStringLiteral("disconnected");
    state = _text("tray_disconnected");
  }
  menu.tooltip = _text("app_name") + QStringLiteral(" — ") + state;
  menu.open = _text("tray_open", {{QStringLiteral("app_name"), _text("app_name")}});
  if (isUnderWay(status, reconnecting)) {
    menu.toggle = _text("disconnect");
  } else if (status == VPNStatus::disconnected && _tunnel->canConnect()) {
    menu.toggle = _text("tray_connect_to", server);
  }
  // Quitting ends the app, not the tunnel: say so while there is one.
  menu.quit = status == VPNStatus::connected && !reconnecting ? _text("tray_quit_stays_connected")
                                                              : _text("tray_quit");
  return menu;
}

void TrayPresence::refresh(bool force) {
  TrayMenu current = menu();
  if (!force && _sent == current) return;
  _sent = current;
  spawn(_send(std::move(current)));
}

QCoro::Task<void> TrayPresence::_send(TrayMenu menu) {
  const std::shared_ptr<bool> alive = _alive;
  const quint64 number = ++_updates;
  const bool shown = co_await _host->update(std::move(menu));
  // Only the latest answer counts: an earlier one may arrive after it.
  if (!*alive || number != _updates || shown == _trayShown) co_return;
  _trayShown = shown;
  emit trayShownChanged();
}

void TrayPresence::_onAvailable(bool available) {
  if (!available) {
    if (_trayShown) {
      _trayShown = false;
      emit trayShownChanged();
    }
    return;
  }
  // A tray host that just appeared knows nothing yet: the whole state goes again.
  refresh(true);
}

void TrayPresence::_onTunnelChange() {
  const VPNStatus status = _tunnel->status();
  const bool reconnecting = _tunnel->isReconnecting();
  if (!_wasReconnecting && reconnecting) {
    // A round began: whatever was under way is now the round's. A tunnel that was already down
    // (taken down cleanly before the machine slept) did not drop: its return is no news either.
    _attempt = false;
    _endedFromTray = false;
    _roundAfterDrop = _lastStatus != VPNStatus::disconnected;
    if (_roundAfterDrop) _announce(Event::dropped);
  } else if (_wasReconnecting && !reconnecting) {
    if (status == VPNStatus::connected) {
      if (_roundAfterDrop) _announce(Event::reconnected);
    } else if (!_endedFromTray) {
      _announce(Event::gaveUp);
    }
  }
  if (!reconnecting) {
    if (status == VPNStatus::connecting && _lastStatus != VPNStatus::connecting &&
        !_wasReconnecting) {
      _attempt = true;
      _endedFromTray = false;
    } else if (status == VPNStatus::connected) {
      _attempt = false;
    } else if (status == VPNStatus::disconnected && _attempt) {
      _attempt = false;
      if (!_endedFromTray) _announce(Event::connectFailed);
    }
  }
  _lastStatus = status;
  _wasReconnecting = reconnecting;
  refresh();
}

void TrayPresence::_announce(Event event) {
  if (!_env.notificationsAllowed() || _env.windowFocused()) return;
  const QVariantMap server{{QStringLiteral("server"), _tunnel->serverName()}};
  TrayNotice notice;
  switch (event) {
    case Event::dropped:
      notice = {_text("notice_connection_lost"), _text("tray_reconnecting_to", server), {}};
      break;
    case Event::reconnected:
      notice = {_text("notice_reconnected"), _text("tray_connected_to", server), {}};
      break;
    case Event::gaveUp:
      notice = {_text("notice_connection_lost"), _text("reconnect_failed"),
                _text("notice_reconnect_action")};
      break;
    case Event::connectFailed:
      // Seen in the window already unless it is hidden.
      if (!_env.windowHidden()) return;
      notice = {_text("notice_connect_failed", server), _text("connection_hint"), _text("retry")};
      break;
  }
  spawn(_sendNotice(std::move(notice), false));
}

QCoro::Task<void> TrayPresence::_sendNotice(TrayNotice notice, bool rememberStillRunning) {
  const std::shared_ptr<bool> alive = _alive;
  const bool sent = co_await _host->notify(std::move(notice));
  if (!rememberStillRunning || !*alive) co_return;
  _stillRunningPending = false;
  if (sent) co_await _env.rememberStillRunningNoticeShown();
}

void TrayPresence::_onCommand(const QString& command) {
  const VPNStatus status = _tunnel->status();
  const bool reconnecting = _tunnel->isReconnecting();
  if (command == QLatin1String("toggle")) {
    if (isUnderWay(status, reconnecting)) {
      _endedFromTray = true;
      spawn(_tunnel->disconnect());
    } else if (status == VPNStatus::disconnected && _tunnel->canConnect()) {
      _endedFromTray = false;
      spawn(_tunnel->connect());
    }
  } else if (command == QLatin1String("reconnect")) {
    // A notification's button may be pressed long after it was shown: only a tunnel that is
    // still down is dialed.
    if (status == VPNStatus::disconnected && !reconnecting && _tunnel->canConnect()) {
      _endedFromTray = false;
      spawn(_tunnel->connect());
    }
  } else if (command == QLatin1String("hidden")) {
    if (_stillRunningPending || _env.stillRunningNoticeShown() || !_env.notificationsAllowed()) {
      return;
    }
    _stillRunningPending = true;
    const QVariantMap app{{QStringLiteral("app_name"), _text("app_name")}};
    spawn(_sendNotice(
        {_text("notice_still_running_title", app), _text("notice_still_running_body", app), {}},
        true));
  } else {
    log(QStringLiteral("Unknown tray command ignored: ") + command);
  }
}

}  // namespace tavrin
