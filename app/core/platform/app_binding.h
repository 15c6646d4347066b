// The app's hold on the engine: the messenger for platform channels, the QML engine, the window
// and the assets folder. Initialised first thing at start-up.
#pragma once

#include <QString>

#include "tavrin/engine/qt/app_runtime.h"

namespace tavrin {

class AppBinding {
 public:
  static void init(engine::AppRuntime* runtime);
  static bool isInitialized() { return runtime_ != nullptr; }
  static engine::AppRuntime& runtime();
  static engine::BinaryMessenger* messenger() { return runtime().messenger; }
  // Absolute path of the folder that holds "assets/...".
  static QString assetsRoot() { return QString::fromStdString(runtime().assetsPath); }

 private:
  static engine::AppRuntime* runtime_;
};

}  // namespace tavrin
