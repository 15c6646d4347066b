// The server list screen's own state: which body it shows (placeholders, the error view or the
// list) for the catalogue's loading state, and the notice when a load fails while servers are on
// screen, which would otherwise end without a word.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "core/providers/servers_provider.h"
#include "core/services/snack_bar_service.h"

namespace tavrin {

enum class ServerListBody {
  skeleton,  // nothing to show yet: placeholders while the first load runs
  error,     // a load failed with no servers in hand
  list,      // servers are in hand, whatever the last load did
};

// "skeleton", "error" or "list".
QString toString(ServerListBody body);

class ServerListState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString body READ bodyName NOTIFY bodyChanged)

 public:
  using ShowNotice = std::function<void(const QString& message, SnackBarType type)>;

  // For QML: the app's catalogue holder and notices.
  explicit ServerListState(QObject* parent = nullptr);
  // `provider` may be null: the state then only follows update() and loadFinished().
  ServerListState(ServersProvider* provider, ShowNotice showNotice, QObject* parent = nullptr);

  static ServerListBody bodyFor(ServersLoadingState state, bool hasServers);

  ServerListBody body() const { return _body; }
  QString bodyName() const { return toString(_body); }

  // The catalogue changed.
  void update(ServersLoadingState state, bool hasServers);
  // A load ended in `state`: a failure with servers still on screen is told with a notice.
  void loadFinished(ServersLoadingState state, bool hasServers);

  // The screen's first load, which waits for one already running.
  Q_INVOKABLE void load();
  // A pull, the refresh button, the retry button or the reload keys: always a forced load.
  Q_INVOKABLE void refresh();

 signals:
  void bodyChanged();

 private:
  QPointer<ServersProvider> _provider;
  ShowNotice _showNotice;
  ServerListBody _body = ServerListBody::skeleton;
};

}  // namespace tavrin
