// The app library's entry point, called by the engine on the UI thread.
#include <QCoreApplication>
#include <QQuickStyle>

#include "core/async/spawn.h"
#include "main/app_main.h"
#include "tavrin/engine/qt/app_runtime.h"

extern "C" Q_DECL_EXPORT int tavrin_app_main(tavrin::engine::AppRuntime* runtime) {
  QCoreApplication::setOrganizationName(QStringLiteral("Tavrin"));
  QCoreApplication::setApplicationName(QStringLiteral("Tavrin VPN"));
  // One look everywhere: Qt Quick Controls picks Fusion on Linux but its native-looking style on
  // Windows, whose controls differ in size, padding and colours from what the screens are laid
  // out for. Set before any QML imports the controls.
  QQuickStyle::setStyle(QStringLiteral("Fusion"));
  runtime->onShutdown = [] { tavrin::disposeRoot(); };
  // Start-up goes on asynchronously; whatever escapes it reaches the platform error hook.
  tavrin::spawn(tavrin::appMain(runtime));
  return 0;
}
