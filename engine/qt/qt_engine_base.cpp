#include "tavrin/engine/qt/qt_engine_base.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <cstdio>
#include <iostream>
#include <vector>

namespace tavrin::engine {
namespace {

// Registers Qt Quick's QML types (among them the `Accessible` attached type) with `qml` now.
// Qt Quick looks up an item's `Accessible` attached object through a function it resolves once
// per process and then keeps: resolved while the types are not registered yet, it stays empty,
// and no role or name set in QML ever reaches the accessibility bridge. With accessibility on
// from the start, merely showing the window makes that first lookup (the content item's resize),
// and the app loads its own QML only later, after asynchronous start-up steps. Compiling a
// component that imports QtQuick registers the types synchronously, before any window exists.
void RegisterQuickTypes(QQmlEngine* qml) {
  QQmlComponent component(qml);
  component.setData("import QtQuick\nItem {}\n", QUrl());
  if (!component.isReady()) {
    std::fprintf(stderr, "tavrin_vpn: Qt Quick's QML types are unavailable: %s\n",
                 qPrintable(component.errorString()));
  }
}

AppLifecycleState ToLifecycle(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive:
      return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
      return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
      return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
      return AppLifecycleState::paused;
  }
  return AppLifecycleState::inactive;
}

class QtRegistrar : public PluginRegistrar {
 public:
  explicit QtRegistrar(BinaryMessenger* messenger) : messenger_(messenger) {}
  BinaryMessenger* messenger() override { return messenger_; }
  void AddPlugin(std::unique_ptr<Plugin> plugin) override { plugins_.push_back(std::move(plugin)); }

 private:
  BinaryMessenger* messenger_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace

QGuiApplication* EnsureApplication() {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return app;
  // Arguments reach the app through the project, not through Qt's own parsing.
  static int argc = 1;
  static char name[] = "tavrin_vpn";
  static char* argv[] = {name, nullptr};
  return new QGuiApplication(argc, argv);
}

QString ResolveProjectPath(const std::string& path) {
  // The Windows host joins the project's paths with '\\'; Qt's path functions want '/'.
  const QString p = QDir::fromNativeSeparators(QString::fromStdString(path));
  if (QDir::isAbsolutePath(p)) return QDir::cleanPath(p);
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') + p);
}

AppEntryPoint LoadAppEntryPoint(const EngineProject& project, std::string* error) {
  const QString library_path = ResolveProjectPath(project.aot_library_path);
  const std::string entry_name =
      project.entrypoint.empty() ? std::string(kDefaultEntrypoint) : project.entrypoint;
  if (!QFileInfo::exists(library_path)) {
    if (error) *error = "the application library " + library_path.toStdString() + " is missing";
    return nullptr;
  }
  // Never unloaded: the library registers types with Qt that must outlive every engine. On
  // Windows the file is a DLL under the name the project gives it, loaded by its full name, and
  // the hint (global symbols, for libraries loaded later) has no effect.
  QLibrary library(library_path);
  library.setLoadHints(QLibrary::ExportExternalSymbolsHint);
  if (!library.load()) {
    if (error) {
      *error = "cannot load the application library " + library_path.toStdString() + ": " +
               library.errorString().toStdString();
    }
    return nullptr;
  }
  auto entry = reinterpret_cast<AppEntryPoint>(library.resolve(entry_name.c_str()));
  if (entry == nullptr && error) {
    *error = "the application library " + library_path.toStdString() + " has no entry point " +
             entry_name;
  }
  return entry;
}

std::unique_ptr<QQmlEngine> CreateQmlEngine() {
  auto qml = std::make_unique<QQmlEngine>();
  qml->addImportPath(QStringLiteral("qrc:/"));
  RegisterQuickTypes(qml.get());
  return qml;
}

QtEngineBase::QtEngineBase(EngineProject project, AppEntryPoint entry)
    : project_(std::move(project)),
      entry_(entry),
      assets_(ResolveProjectPath(project_.assets_path)) {
  QtBinaryMessenger::Link(messenger_, app_messenger_);
}

QtEngineBase::~QtEngineBase() {
  // Plugins go before the messenger they hold; the window and QML engine go with the view.
  registrars_.clear();
}

PluginRegistrar* QtEngineBase::GetRegistrarForPlugin(const std::string& plugin_name) {
  auto& slot = registrars_[plugin_name];
  if (!slot) slot = std::make_unique<QtRegistrar>(&messenger_);
  return slot.get();
}

void QtEngineBase::SetNextFrameCallback(std::function<void()> callback) {
  next_frame_ = std::move(callback);
}

void QtEngineBase::FireNextFrameCallback() {
  if (!next_frame_) return;
  auto callback = std::move(next_frame_);
  next_frame_ = nullptr;
  callback();
}

bool QtEngineBase::RunApp(QQuickWindow* window, QQmlEngine* qml, std::string* error) {
  runtime_.messenger = &app_messenger_;
  runtime_.qmlEngine = qml;
  runtime_.window = window;
  runtime_.arguments = project_.entrypoint_arguments;
  runtime_.assetsPath = assets_.toStdString();
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, window,
                   [this](Qt::ApplicationState state) {
                     if (runtime_.onLifecycleChanged) {
                       runtime_.onLifecycleChanged(ToLifecycle(state));
                     }
                   });
  const int status = entry_(&runtime_);
  if (status != 0) {
    if (error) *error = "the application's entry point failed with " + std::to_string(status);
    return false;
  }
  return true;
}

void QtEngineBase::Shutdown() {
  if (auto shutdown = std::move(runtime_.onShutdown)) {
    runtime_.onShutdown = nullptr;
    shutdown();
  }
}

void ResyncOutputStreams() {
  std::ios::sync_with_stdio(true);
  std::cout.clear();
  std::cerr.clear();
  std::fflush(nullptr);
}

}  // namespace tavrin::engine
