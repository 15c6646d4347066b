// The QML engine's own network access, which loads the pictures the backend names (server flags,
// profile photos). It holds to the HTTP client's rule (https, or http on this machine), follows a
// redirect only to where that rule allows, and cuts off an answer past the size cap. The app's own
// files (resources and the assets folder) load from disk without it and are not affected.
#pragma once

#include <QQmlNetworkAccessManagerFactory>
#include <QtGlobal>

#include "core/platform/http_client.h"

namespace tavrin {

class QmlNetworkAccessFactory : public QQmlNetworkAccessManagerFactory {
 public:
  explicit QmlNetworkAccessFactory(qint64 maxResponseBytes = kDefaultMaxResponseBytes)
      : _maxResponseBytes(maxResponseBytes) {}

  // Called by the engine, possibly from its image loading thread.
  QNetworkAccessManager* create(QObject* parent) override;

 private:
  qint64 _maxResponseBytes;
};

}  // namespace tavrin
