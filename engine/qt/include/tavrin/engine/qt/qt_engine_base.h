// What the Linux and the Windows engine share over Qt Quick: the application object, loading the
// app library, the plugins' registrars, and starting and stopping the app in a window. The
// platform engines add only where the window lives and how its frames and messages reach the host.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tavrin/engine/embedding.h"
#include "tavrin/engine/qt/app_runtime.h"
#include "tavrin/engine/qt/qt_binary_messenger.h"

class QGuiApplication;
class QQmlEngine;
class QQuickWindow;

namespace tavrin::engine {

// The process's application object, created on first use.
QGuiApplication* EnsureApplication();

// The absolute, clean form of a project path in either separator; relative paths are below the
// executable's folder.
QString ResolveProjectPath(const std::string& path);

// Loads the project's app library and resolves its entry point. Null with `error` set when the
// library is missing, cannot be loaded or has no such entry point.
AppEntryPoint LoadAppEntryPoint(const EngineProject& project, std::string* error);

// A QML engine that finds the app's modules in the resources, with Qt Quick's types registered
// before any window exists.
std::unique_ptr<QQmlEngine> CreateQmlEngine();

class QtEngineBase : public Engine {
 public:
  QtEngineBase(EngineProject project, AppEntryPoint entry);
  ~QtEngineBase() override;

  BinaryMessenger* messenger() override { return &messenger_; }
  PluginRegistrar* GetRegistrarForPlugin(const std::string& plugin_name) override;
  void SetNextFrameCallback(std::function<void()> callback) override;

  bool HasNextFrameCallback() const { return static_cast<bool>(next_frame_); }
  // Calls the next-frame callback once, if one is set.
  void FireNextFrameCallback();

  // Hands the app its runtime and calls its entry point; false with `error` set when the app
  // refuses to start.
  bool RunApp(QQuickWindow* window, QQmlEngine* qml, std::string* error);
  // Tells the app it is going, while its window and QML engine still exist. Once only.
  void Shutdown();

 private:
  EngineProject project_;
  AppEntryPoint entry_;
  QString assets_;
  // The host's end of the channels (plugins, the host's own handlers) and the app's, linked.
  QtBinaryMessenger messenger_;
  QtBinaryMessenger app_messenger_;
  std::map<std::string, std::unique_ptr<PluginRegistrar>> registrars_;
  std::function<void()> next_frame_;
  AppRuntime runtime_;
};

}  // namespace tavrin::engine
