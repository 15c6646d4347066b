// Records what the engine handed over on the window, so the test can read it back.
#include <QQuickWindow>
#include <QStringList>

#include "tavrin/engine/qt/app_runtime.h"

extern "C" Q_DECL_EXPORT int tavrin_app_main(tavrin::engine::AppRuntime* runtime) {
  QStringList arguments;
  for (const auto& a : runtime->arguments) arguments << QString::fromStdString(a);
  runtime->window->setProperty("arguments", arguments);
  runtime->window->setProperty("assetsPath", QString::fromStdString(runtime->assetsPath));
  runtime->window->setProperty("hasMessenger", runtime->messenger != nullptr);
  return arguments.contains(QStringLiteral("--refuse")) ? 3 : 0;
}
