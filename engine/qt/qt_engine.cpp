// The embedding API implemented over Qt Quick.
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QLibrary>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>

#if QT_CONFIG(xcb) && defined(TAVRIN_HAS_XCB)
#include <xcb/xcb.h>
#endif

#include "tavrin/engine/embedding.h"
#include "tavrin/engine/qt/app_runtime.h"
#include "tavrin/engine/qt/qt_binary_messenger.h"

namespace tavrin::engine {
namespace {

QGuiApplication* EnsureApplication() {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return app;
  // Arguments reach the app through the project, not through Qt's own parsing.
  static int argc = 1;
  static char name[] = "tavrin_vpn";
  static char* argv[] = {name, nullptr};
  return new QGuiApplication(argc, argv);
}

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

#if QT_CONFIG(xcb) && defined(TAVRIN_HAS_XCB)
bool XServerHasExtension(xcb_connection_t* connection, const char* name) {
  const auto cookie = xcb_query_extension(connection, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr);
  const bool present = reply != nullptr && reply->present;
  std::free(reply);
  return present;
}
#endif

// Where OpenGL can only be a software rasteriser (an X server with no direct rendering: Xvfb,
// VNC and remote-desktop servers, virtual machines without 3D), Mesa's llvmpipe redraws the
// whole window for every frame of an animation and keeps a compiler and its code in memory. Qt
// Quick's software renderer repaints only what changed and loads none of that. An explicit
// QT_QUICK_BACKEND or QSG_RHI_BACKEND is left to decide. Must run before the first window.
void ChooseSceneGraphBackend() {
  if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
    return;
  bool softwareOnly = qEnvironmentVariableIntValue("LIBGL_ALWAYS_SOFTWARE") != 0;
#if QT_CONFIG(xcb) && defined(TAVRIN_HAS_XCB)
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
    // DRI2 and DRI3 carry direct rendering; NVIDIA's driver brings its own GLX instead.
    xcb_connection_t* connection = x11->connection();
    softwareOnly = softwareOnly || (connection != nullptr &&
                                    !XServerHasExtension(connection, "DRI3") &&
                                    !XServerHasExtension(connection, "DRI2") &&
                                    !XServerHasExtension(connection, "NV-GLX"));
  }
#endif
  if (!softwareOnly) return;
  std::fprintf(stderr, "tavrin_vpn: Qt Quick's software renderer: OpenGL here is software only\n");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

QString Resolve(const std::string& path) {
  const QString p = QString::fromStdString(path);
  if (QDir::isAbsolutePath(p)) return QDir::cleanPath(p);
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') + p);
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
  void AddPlugin(std::unique_ptr<Plugin> plugin) override {
    plugins_.push_back(std::move(plugin));
  }

 private:
  BinaryMessenger* messenger_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

class QtEngine : public Engine {
 public:
  QtEngine(EngineProject project, AppEntryPoint entry, QString assets)
      : project_(std::move(project)), entry_(entry), assets_(std::move(assets)) {}

  ~QtEngine() override {
    // Plugins go before the messenger they hold; the window and QML engine go with the view.
    registrars_.clear();
  }

  BinaryMessenger* messenger() override { return &messenger_; }

  PluginRegistrar* GetRegistrarForPlugin(const std::string& plugin_name) override {
    auto& slot = registrars_[plugin_name];
    if (!slot) slot = std::make_unique<QtRegistrar>(&messenger_);
    return slot.get();
  }

  void ReloadSystemFonts() override {
    // Qt re-reads fontconfig by itself; re-applying the font makes every item lay out again.
    QGuiApplication::setFont(QGuiApplication::font());
  }

  void SetNextFrameCallback(std::function<void()> callback) override {
    next_frame_ = std::move(callback);
  }

  std::optional<intptr_t> HandleTopLevelWindowMessage(void*, unsigned, uintptr_t,
                                                      intptr_t) override {
    return std::nullopt;  // Qt delivers its own window events on this platform.
  }

  // Starts the app in `window`; returns false with `error` set when the app refuses to start.
  bool Run(QQuickWindow* window, QQmlEngine* qml, std::string* error) {
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [this, window] {
      // A frame swapped before the app has put its root into the window is an empty page: the
      // first frame is the first one with the app's content.
      if (!next_frame_ || window->contentItem()->childItems().isEmpty()) return;
      auto callback = std::move(next_frame_);
      next_frame_ = nullptr;
      callback();
    });
    runtime_.messenger = &messenger_;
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

  void Shutdown() {
    if (auto shutdown = std::move(runtime_.onShutdown)) {
      runtime_.onShutdown = nullptr;
      shutdown();
    }
  }

 private:
  EngineProject project_;
  AppEntryPoint entry_;
  QString assets_;
  QtBinaryMessenger messenger_;
  std::map<std::string, std::unique_ptr<QtRegistrar>> registrars_;
  std::function<void()> next_frame_;
  AppRuntime runtime_;
};

class QtView : public View {
 public:
  explicit QtView(QQuickWindow* window) : window_(window) {}
  void* NativeWindow() override { return window_; }
  void ForceRedraw() override { window_->update(); }

 private:
  QQuickWindow* window_;
};

class QtViewController : public ViewController {
 public:
  QtViewController(std::unique_ptr<QtEngine> engine, std::unique_ptr<QQmlEngine> qml,
                   std::unique_ptr<QQuickWindow> window)
      : engine_(std::move(engine)),
        qml_(std::move(qml)),
        window_(std::move(window)),
        view_(window_.get()) {}

  ~QtViewController() override {
    engine_->Shutdown();
    // The window's items were created by the QML engine: the window goes first.
    window_.reset();
    qml_.reset();
    engine_.reset();
  }

  Engine* engine() override { return engine_.get(); }
  View* view() override { return &view_; }

 private:
  std::unique_ptr<QtEngine> engine_;
  std::unique_ptr<QQmlEngine> qml_;
  std::unique_ptr<QQuickWindow> window_;
  QtView view_;
};

}  // namespace

EngineProject EngineProject::FromRoot(const std::string& root, std::vector<std::string> arguments,
                                      char separator) {
  EngineProject project;
  project.assets_path = root + separator + kAssetsFolderName;
  project.icu_data_path = root + separator + "icudtl.dat";
  project.aot_library_path = root + separator + "app.so";
  project.entrypoint_arguments = std::move(arguments);
  return project;
}

std::unique_ptr<Engine> CreateEngine(const EngineProject& project, std::string* error) {
  EnsureApplication();
  const QString library_path = Resolve(project.aot_library_path);
  const std::string entry_name =
      project.entrypoint.empty() ? std::string(kDefaultEntrypoint) : project.entrypoint;
  if (!QFileInfo::exists(library_path)) {
    if (error) *error = "the application library " + library_path.toStdString() + " is missing";
    return nullptr;
  }
  // Never unloaded: the library registers types with Qt that must outlive every engine.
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
  if (entry == nullptr) {
    if (error) {
      *error = "the application library " + library_path.toStdString() +
               " has no entry point " + entry_name;
    }
    return nullptr;
  }
  return std::make_unique<QtEngine>(project, entry, Resolve(project.assets_path));
}

std::unique_ptr<ViewController> CreateViewController(int width, int height,
                                                     std::unique_ptr<Engine> engine,
                                                     std::string* error) {
  auto* qt_engine = dynamic_cast<QtEngine*>(engine.get());
  if (qt_engine == nullptr || width <= 0 || height <= 0) {
    if (error) *error = "no engine or an empty view size";
    return nullptr;
  }
  EnsureApplication();
  auto qml = std::make_unique<QQmlEngine>();
  qml->addImportPath(QStringLiteral("qrc:/"));
  RegisterQuickTypes(qml.get());
  ChooseSceneGraphBackend();
  auto window = std::make_unique<QQuickWindow>();
  // The size is in physical pixels; Qt places windows in device-independent ones.
  const qreal ratio = window->devicePixelRatio() > 0 ? window->devicePixelRatio() : 1.0;
  window->resize(qRound(width / ratio), qRound(height / ratio));
  if (!qt_engine->Run(window.get(), qml.get(), error)) return nullptr;
  engine.release();
  return std::make_unique<QtViewController>(std::unique_ptr<QtEngine>(qt_engine), std::move(qml),
                                            std::move(window));
}

unsigned GetDpiForMonitor(void* monitor) {
  EnsureApplication();
  auto* screen = static_cast<QScreen*>(monitor);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 96;
  return static_cast<unsigned>(qRound(screen->logicalDotsPerInch() * screen->devicePixelRatio()));
}

void ResyncOutputStreams() {
  std::ios::sync_with_stdio(true);
  std::cout.clear();
  std::cerr.clear();
  std::fflush(nullptr);
}

}  // namespace tavrin::engine
