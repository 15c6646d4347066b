// The app library's entry point, called by the engine on the UI thread.
#include <QCoreApplication>

#include "core/async/spawn.h"
#include "main/app_main.h"
#include "tavrin/engine/qt/app_runtime.h"

extern "C" Q_DECL_EXPORT int tavrin_app_main(tavrin::engine::AppRuntime* runtime) {
  QCoreApplication::setOrganizationName(QStringLiteral("Tavrin"));
  QCoreApplication::setApplicationName(QStringLiteral("Tavrin VPN"));
  runtime->onShutdown = [] { tavrin::disposeRoot(); };
  // Start-up goes on asynchronously; whatever escapes it reaches the platform error hook.
  tavrin::spawn(tavrin::appMain(runtime));
  return 0;
}
