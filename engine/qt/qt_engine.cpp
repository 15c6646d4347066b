// The embedding API implemented over Qt Quick.
#include <QFont>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if QT_CONFIG(xcb) && defined(TAVRIN_HAS_XCB)
#include <xcb/xcb.h>
#endif

#include "tavrin/engine/embedding.h"
#include "tavrin/engine/qt/qt_engine_base.h"

namespace tavrin::engine {
namespace {

#if QT_CONFIG(xcb) && defined(TAVRIN_HAS_XCB)
bool XServerHasExtension(xcb_connection_t* connection, const char* name) {
  const auto cookie =
      xcb_query_extension(connection, static_cast<uint16_t>(std::strlen(name)), name);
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
    softwareOnly =
        softwareOnly ||
        (connection != nullptr && !XServerHasExtension(connection, "DRI3") &&
         !XServerHasExtension(connection, "DRI2") && !XServerHasExtension(connection, "NV-GLX"));
  }
#endif
  if (!softwareOnly) return;
  std::fprintf(stderr, "tavrin_vpn: Qt Quick's software renderer: OpenGL here is software only\n");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

class QtEngine : public QtEngineBase {
 public:
  using QtEngineBase::QtEngineBase;

  void ReloadSystemFonts() override {
    // Qt re-reads fontconfig by itself; re-applying the font makes every item lay out again.
    QGuiApplication::setFont(QGuiApplication::font());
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
      if (!HasNextFrameCallback() || window->contentItem()->childItems().isEmpty()) return;
      FireNextFrameCallback();
    });
    return RunApp(window, qml, error);
  }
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

std::unique_ptr<Engine> CreateEngine(const EngineProject& project, std::string* error) {
  EnsureApplication();
  const AppEntryPoint entry = LoadAppEntryPoint(project, error);
  if (entry == nullptr) return nullptr;
  return std::make_unique<QtEngine>(project, entry);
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
  auto qml = CreateQmlEngine();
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

}  // namespace tavrin::engine
