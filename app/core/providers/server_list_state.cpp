/*
 * Turns the catalogue's loading state into the body the screen shows. The provider's changed
 * signal leads to update(), and its loadFinished signal to loadFinished(), which may add a notice.
 * Both read the provider's present state when the signal arrives, since the signals carry none.
 * load() and refresh() go the other way and ask the provider to start a load.
 */
#include "core/providers/server_list_state.h"

#include <QCoreApplication>

#include "core/utils/service_registry.h"

namespace tavrin {

QString toString(ServerListBody body) {
  switch (body) {
    case ServerListBody::skeleton:
      return QStringLiteral("skeleton");
    case ServerListBody::error:
      return QStringLiteral("error");
    case ServerListBody::list:
      return QStringLiteral("list");
  }
  return {};
}

ServerListState::ServerListState(QObject* parent)
    : ServerListState(
          ServersProvider::create(nullptr, nullptr),
          [](const QString& message, SnackBarType type) {
            ServiceRegistry::instance().get<SnackBarService>()->show(message, type);
          },
          parent) {}

ServerListState::ServerListState(ServersProvider* provider, ShowNotice showNotice, QObject* parent)
    : QObject(parent), _provider(provider), _showNotice(std::move(showNotice)) {
  if (_provider == nullptr) return;
  // Shared by both handlers and the first update below; the pair is the loading state and whether
  // any servers are held.
  auto current = [this] {
    return std::make_pair(_provider->loadingState(), !_provider->servers().isEmpty());
  };
  connect(_provider, &ServersProvider::changed, this, [this, current] {
    const auto [state, hasServers] = current();
    update(state, hasServers);
  });
  connect(_provider, &ServersProvider::loadFinished, this, [this, current] {
    const auto [state, hasServers] = current();
    loadFinished(state, hasServers);
  });
  const auto [state, hasServers] = current();
  // The provider may have loaded before this screen was opened, and no signal would repeat that.
  update(state, hasServers);
}

ServerListBody ServerListState::bodyFor(ServersLoadingState state, bool hasServers) {
  switch (state) {
    case ServersLoadingState::initial:
    case ServersLoadingState::loading:
      return ServerListBody::skeleton;
    case ServersLoadingState::error:
      // A failed refresh with servers in hand keeps the list on screen; the error view is for a
      // failure with nothing to show.
      return hasServers ? ServerListBody::list : ServerListBody::error;
    case ServersLoadingState::loaded:
    case ServersLoadingState::refreshing:
      return ServerListBody::list;
  }
  return ServerListBody::list;
}

void ServerListState::update(ServersLoadingState state, bool hasServers) {
  const ServerListBody body = bodyFor(state, hasServers);
  // Many state changes leave the body alone, such as loaded to refreshing, and those emit nothing.
  if (body == _body) return;
  _body = body;
  emit bodyChanged();
}

void ServerListState::loadFinished(ServersLoadingState state, bool hasServers) {
  // The body is settled before any notice. After the provider's own changed signal this usually
  // finds nothing to do, but direct callers depend on it.
  update(state, hasServers);
  // Without servers the error view says it; with them the list stays and only a notice can.
  if (state != ServersLoadingState::error || !hasServers || !_showNotice) return;
  _showNotice(QCoreApplication::translate("ServerListState", "servers_refresh_failed"),
              SnackBarType::error);
}

void ServerListState::load() {
  // The pointer is null without a provider and becomes null when the provider is destroyed; both
  // requests then do nothing.
  if (_provider) _provider->startLoadServers(false);
}

void ServerListState::refresh() {
  if (_provider) _provider->startLoadServers(true);
}

}  // namespace tavrin
