// The one authority on whether the running version must be replaced before the
// user may go on, and the action that opens the application's store listing. No
// version of this build is ever required to update, so the gate never closes;
// the calls are kept so that the listener, the update screen and the router
// consult it all the same.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

#include "core/utils/logger.h"

class QQmlEngine;
class QJSEngine;

namespace tavrin {

class UrlLauncher;

class ForceUpdateService : public QObject, public Logger {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool blockingEnabled READ blockingEnabled NOTIFY changed)

 public:
  // The store listing link is `storeListingBase` + "?id=" + `storeIdentifier`,
  // both settings of the build. Without a launcher the host's URL-launcher
  // plugin is used when the store opens.
  ForceUpdateService(QString storeListingBase, QString storeIdentifier,
                     std::shared_ptr<UrlLauncher> launcher = nullptr, QObject *parent = nullptr);

  // Nothing to prepare; completes at once.
  QCoro::Task<void> init();

  // Whether an update is required: never. Answered at once, so QML and C++ call
  // it alike.
  Q_INVOKABLE bool refresh() const { return false; }
  // Called once the listener's start-up grace period is over; blocking never
  // switches back off.
  Q_INVOKABLE bool enableBlocking();
  // The listener's delayed start-up step: a check, then blocking on.
  Q_INVOKABLE void refreshAndEnableBlocking();

  bool blockingEnabled() const { return _blockingEnabled; }
  QUrl storeListingUrl() const;

  // Opens the store listing in the default browser; the launcher's answer is
  // not used.
  QCoro::Task<void> openStore();
  // For the update screen's button.
  Q_INVOKABLE void startOpenStore();

  // The QML singleton is the instance registered in the service registry.
  static ForceUpdateService *create(QQmlEngine *, QJSEngine *);

 signals:
  void changed();

 private:
  QString _storeListingBase;
  QString _storeIdentifier;
  std::shared_ptr<UrlLauncher> _launcher;
  bool _blockingEnabled = false;
};

}  // namespace tavrin
