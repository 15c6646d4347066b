// The server catalogue's state holder: the last known list from the secure
// cache at once, the fresh one from the backend after it, a loading state for
// the server list screen, and the user's requests for new countries.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "core/models/server_model.h"
#include "core/utils/logger.h"

class QQmlEngine;
class QJSEngine;

namespace tavrin {

class NetworkService;
class PreferencesService;

enum class ServersLoadingState {
  initial,     // nothing asked for yet
  loading,     // a load runs and no servers are in hand
  loaded,      // servers from the cache or the backend are shown
  error,       // the last load failed or brought an empty list; earlier servers stay
  refreshing,  // a load runs while servers are shown
};

// "initial", "loading", "loaded", "error" or "refreshing".
QString toString(ServersLoadingState state);

class ServersProvider : public QObject, public Logger {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // The name of the loading state (see toString), which QML compares with.
  Q_PROPERTY(QString loadingState READ loadingStateName NOTIFY changed)
  // One map per server, in the backend's order: id, name, flag (image URL),
  // country and ipAddress (null when unknown). The tunnel credentials stay on
  // the C++ side.
  Q_PROPERTY(QVariantList servers READ serverList NOTIFY changed)
  Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY changed)
  Q_PROPERTY(bool isRequestingCountry READ isRequestingCountry NOTIFY changed)
  // True while a forced load runs: a pull-to-refresh waits for its own load, not for whichever
  // load happens to end first.
  Q_PROPERTY(bool isForcedLoadRunning READ isForcedLoadRunning NOTIFY changed)

 public:
  ServersProvider(std::shared_ptr<NetworkService> networkService,
                  std::shared_ptr<PreferencesService> preferencesService,
                  QObject *parent = nullptr);

  const QList<ServerModel> &servers() const { return _servers; }
  // The full record, credentials included, of a listed server.
  std::optional<ServerModel> serverById(qint64 id) const;
  ServersLoadingState loadingState() const { return _loadingState; }
  QString loadingStateName() const { return toString(_loadingState); }
  QVariantList serverList() const;
  bool hasLoaded() const { return _hasLoaded; }
  bool isRequestingCountry() const { return _isRequestingCountry; }
  bool isForcedLoadRunning() const { return _forcedLoads > 0; }

  // The cache first (until a non-empty list has been had once, and never when
  // forced), then the backend. A non-forced call while a first load runs does
  // nothing.
  QCoro::Task<void> loadServers(bool forceRefresh = false);
  // True when the backend accepted the request; false when it failed or another
  // one is running.
  QCoro::Task<bool> requestCountry(QString countryName);

  // QML starts the operations; it learns their end from the signals below.
  Q_INVOKABLE void startLoadServers(bool forceRefresh = false);
  Q_INVOKABLE void startRequestCountry(const QString &countryName);

  // The QML singleton asks the state tree, which builds the holder at its first
  // lookup.
  static void setLookup(std::function<ServersProvider *()> lookup);
  static ServersProvider *create(QQmlEngine *, QJSEngine *);

 signals:
  void changed();
  // Each load, forced or not, has ended.
  void loadFinished();
  void countryRequestFinished(const QString &countryName, bool accepted);

 private:
  std::shared_ptr<NetworkService> _networkService;
  std::shared_ptr<PreferencesService> _preferencesService;
  QList<ServerModel> _servers;
  ServersLoadingState _loadingState = ServersLoadingState::initial;
  bool _hasLoaded = false;
  bool _isRequestingCountry = false;
  // Forced loads that have started and not ended.
  int _forcedLoads = 0;
};

}  // namespace tavrin
