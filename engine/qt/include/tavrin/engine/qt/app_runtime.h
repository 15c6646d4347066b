// What the engine hands to the app library's entry point. Shared by the Qt engine and `app`.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tavrin/engine/binary_messenger.h"

class QQmlEngine;
class QQuickWindow;

namespace tavrin::engine {

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

struct AppRuntime {
  BinaryMessenger* messenger = nullptr;
  QQmlEngine* qmlEngine = nullptr;
  QQuickWindow* window = nullptr;
  // The process's command-line arguments after the program path, UTF-8.
  std::vector<std::string> arguments;
  // Absolute path of the assets folder; the app's files are under "<assetsPath>/assets/...".
  std::string assetsPath;

  // Installed by the app during its entry point; the engine calls them on the UI thread.
  std::function<void(AppLifecycleState)> onLifecycleChanged;
  // Called once before the engine and its window are destroyed, while both still exist.
  std::function<void()> onShutdown;
};

// The signature of the app's exported entry point. Non-zero means the app could not start.
using AppEntryPoint = int (*)(AppRuntime* runtime);

}  // namespace tavrin::engine
