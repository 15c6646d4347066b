/*
 * Keeps a one-way blocking flag that QML watches, and opens a store link joined from two settings.
 * The flag signals only on its first change, and the result of refresh() does not feed into it.
 */
#include "core/services/force_update_service.h"

#include <QQmlEngine>

#include "core/async/spawn.h"
#include "core/platform/url_launcher.h"
#include "core/utils/service_registry.h"

namespace tavrin {

ForceUpdateService::ForceUpdateService(QString storeListingBase, QString storeIdentifier,
                                       std::shared_ptr<UrlLauncher> launcher, QObject *parent)
    : QObject(parent),
      _storeListingBase(std::move(storeListingBase)),
      _storeIdentifier(std::move(storeIdentifier)),
      _launcher(std::move(launcher)) {}

QCoro::Task<void> ForceUpdateService::init() { co_return; }

bool ForceUpdateService::enableBlocking() {
  if (!_blockingEnabled) {
    _blockingEnabled = true;
    emit changed();
  }
  return true;
}

void ForceUpdateService::refreshAndEnableBlocking() {
  refresh();
  enableBlocking();
}

// The base must not carry a query of its own, or the second "?" would become part of that query.
QUrl ForceUpdateService::storeListingUrl() const {
  return QUrl(_storeListingBase + QStringLiteral("?id=") + _storeIdentifier);
}

QCoro::Task<void> ForceUpdateService::openStore() {
  if (!_launcher) _launcher = UrlLauncher::platform();
  const std::shared_ptr<UrlLauncher> launcher = _launcher;
  QCoro::Task<bool> launch = launcher->launchUrl(storeListingUrl());
  co_await launch;
}

void ForceUpdateService::startOpenStore() { spawn(openStore()); }

ForceUpdateService *ForceUpdateService::create(QQmlEngine *, QJSEngine *) {
  ForceUpdateService *service = ServiceRegistry::instance().get<ForceUpdateService>().get();
  // The engine would otherwise take ownership of the object returned here and delete it on
  // shutdown, although the registry's shared pointer owns it.
  QQmlEngine::setObjectOwnership(service, QQmlEngine::CppOwnership);
  return service;
}

}  // namespace tavrin
