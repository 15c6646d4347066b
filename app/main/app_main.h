// The app's start-up, in a fixed order: engine binding, diagnostics log, the two error hooks,
// environment file, localization, the splash on screen, service registry, and finally the root
// with its shell, whose splash page takes over from the first one.
#pragma once

#include <QCoroTask>
#include <QString>

#include "tavrin/engine/qt/app_runtime.h"

namespace tavrin {

// Completes when the root has been handed to the engine. Fails, with no root shown, when the
// environment file is missing or empty; with the splash left on screen when the preferences
// store is unreadable or a service's initialisation fails.
QCoro::Task<void> appMain(engine::AppRuntime* runtime);

// What the framework error hook writes for a QML error: "Qt Quick error: " and the type name of
// the JavaScript error it reports ("TypeError"), or "QQmlError" when it names none.
QString frameworkErrorLine(const QString& description);

// Tears the root down; the engine calls it before it goes.
void disposeRoot();

}  // namespace tavrin
