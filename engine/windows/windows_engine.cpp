// The embedding API on Windows: Qt Quick renders into a child of the host's Win32 window.
//
// The view is a plain Win32 child window (the "container", created here) that the host makes the
// content of its top-level window with SetParent. The QQuickWindow is a Qt child of a foreign
// QWindow wrapping that container, so Qt creates it as a WS_CHILD window inside it; when the host
// resizes the container (on WM_SIZE), the container resizes the Qt window to the same physical
// pixels and Qt picks the new geometry up from its own WM_SIZE.
//
// The event loop is Qt's own: the host runs RunMessageLoop, which is QGuiApplication::exec(). Qt's
// event dispatcher on Windows takes every message of the thread from the queue and dispatches it,
// the host window's (tunnel completions, resizing, closing) as much as its own, and it delivers
// posted events (queued invocations, the messenger's replies from worker threads) at every pass,
// not only once the queue is empty as it would under a foreign loop. What the host asks of it:
//  - Quit: the program ends when the host's window is destroyed; the host then calls
//    QuitMessageLoop, which leaves exec(). QCoreApplication::quit() and the QML engine's Qt.quit()
//    close the host's window instead, so the host tears the engine down on its way out the same
//    way whoever ends the program. Closing Qt's last window ends nothing (the host's window is not
//    Qt's).
//  - Deferred deletes: Qt deletes a deleteLater() object only at an event-loop level below the one
//    it was requested at. The app's entry point, a forced redraw and a font reload run at level 0
//    before or outside Qt's delivery, and the teardown runs inside a native message of the host;
//    each of those flushes deferred deletes when it is done, where no Qt delivery is on the stack.
//    Top-level window messages are not a flush point: Windows sends some of them from inside Qt's
//    own message handling (WM_SETCURSOR, WM_MOUSEACTIVATE, WM_PARENTNOTIFY reach the parent while
//    the child handles its message), and deleting there would pull objects from under the code
//    that asked for their deletion.
//  - Top-level messages: the system sends some notices only to top-level windows, and Qt's windows
//    here are children. The engine hands the ones Qt acts on to the Qt window: the application's
//    activation (WM_ACTIVATEAPP), settings with the light/dark setting (WM_SETTINGCHANGE for
//    "ImmersiveColorSet") and fonts (WM_FONTCHANGE). A minimised host (WM_SIZE, SIZE_MINIMIZED)
//    hides the Qt window, so the app sees it hidden and unexposed and pauses its animations.
#include <windows.h>
// dwmapi.h and shellscalingapi.h need windows.h first.
#include <dwmapi.h>
#include <shellscalingapi.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <chrono>

#include "tavrin/engine/embedding.h"
#include "tavrin/engine/qt/qt_engine_base.h"

namespace tavrin::engine {
namespace {

constexpr const wchar_t* kContainerClassName = L"TavrinEngineViewContainer";
// WM_DPICHANGED_AFTERPARENT (Windows 10 1703); older SDK headers lack the name.
constexpr UINT kDpiChangedAfterParent = 0x02E3;
// How long the host's window stays cloaked waiting for the first frame.
constexpr std::chrono::milliseconds kFirstFrameLimit{3000};

void FlushDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Set by QuitMessageLoop: a quit asked for before the loop runs ends it as soon as it starts.
bool g_quit_requested = false;
int g_exit_code = 0;

// The screen Qt knows for a monitor. Qt keeps each screen's top-left corner in the system's
// physical coordinates (only its size is scaled), so the monitor's corner identifies it.
QScreen* ScreenOfMonitor(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return nullptr;
  const QPoint corner(info.rcMonitor.left, info.rcMonitor.top);
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen->geometry().topLeft() == corner) return screen;
  }
  return nullptr;
}

// Cloaking keeps a shown window off the screen: to the window manager it is visible, so its
// children are painted and Qt counts them as exposed, while the compositor does not draw it.
bool SetCloaked(HWND window, bool cloaked) {
  const BOOL value = cloaked ? TRUE : FALSE;
  return SUCCEEDED(DwmSetWindowAttribute(window, DWMWA_CLOAK, &value, sizeof(value)));
}

// Turns the application's Quit event into closing the host's window (see the top of the file).
class QuitBridge : public QObject {
 public:
  explicit QuitBridge(HWND container) : container_(container) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
      CloseHostWindow();
      return true;  // the host ends the program its own way
    }
    return false;
  }

 public:
  void CloseHostWindow() {
    if (HWND root = GetAncestor(container_, GA_ROOT); root != nullptr && root != container_) {
      PostMessageW(root, WM_CLOSE, 0, 0);
    }
  }

 private:
  HWND container_;
};

class WindowsView;

class WindowsEngine : public QtEngineBase {
 public:
  using QtEngineBase::QtEngineBase;

  void ReloadSystemFonts() override {
    // Re-applying the font makes every item lay its text out again with the changed fonts.
    QGuiApplication::setFont(QGuiApplication::font());
    FlushDeferredDeletes();
  }

  // Qt handles its own window's messages; the top-level window and its frame are the host's, and
  // the host goes on with every message after the engine has seen it.
  std::optional<intptr_t> HandleTopLevelWindowMessage(void*, unsigned message, uintptr_t wparam,
                                                      intptr_t lparam) override;

  // The view whose Qt window receives the forwarded messages; null once it is released.
  void SetView(WindowsView* view) { view_ = view; }

 private:
  WindowsView* view_ = nullptr;
};

// The container window and the Qt Quick window inside it.
class WindowsView : public View {
 public:
  WindowsView(WindowsEngine* engine, HWND container, std::unique_ptr<QWindow> foreign,
              std::unique_ptr<QQuickWindow> window)
      : engine_(engine),
        container_(container),
        foreign_(std::move(foreign)),
        window_(std::move(window)) {
    SetWindowLongPtrW(container_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    first_frame_ = QObject::connect(window_.get(), &QQuickWindow::frameSwapped, window_.get(),
                                    [this] { OnFrameSwapped(); });
    engine_->SetView(this);
  }

  ~WindowsView() override {
    ReleaseWindows();
    if (cloaked_root_ != nullptr) SetCloaked(cloaked_root_, false);
  }

  void* NativeWindow() override { return container_; }

  // The host calls this once the view is its content and the first frame is wanted.
  void ForceRedraw() override {
    if (!window_) return;
    FitQuickWindow();
    window_->show();
    // Qt renders only exposed windows, and a child of a hidden top-level is never exposed; the
    // host keeps its window hidden until the first frame. So the top-level is shown cloaked: the
    // child is then painted, Qt renders, and the first frame with the app's content uncloaks it
    // just before the host shows it for real. Moving it off-screen instead would pick the wrong
    // monitor's DPI and flash a taskbar button in the wrong place; a transparent layered window
    // would change how the window is composed for good.
    HWND root = GetAncestor(container_, GA_ROOT);
    if (engine_->HasNextFrameCallback() && root != nullptr && root != container_ &&
        !IsWindowVisible(root) && cloaked_root_ == nullptr) {
      if (SetCloaked(root, true)) {
        cloaked_root_ = root;
        ShowWindow(root, SW_SHOWNA);
        // A frame that never comes (no usable graphics, an app that shows nothing) must not
        // leave the program invisible.
        QTimer::singleShot(kFirstFrameLimit, window_.get(), [this] {
          if (cloaked_root_ != nullptr) ShowFirstFrame();
        });
      } else {
        // No compositor to hide it: show the window now rather than never.
        engine_->FireNextFrameCallback();
      }
    }
    window_->requestUpdate();
    FlushDeferredDeletes();
  }

  // The physical size of the container, given to the Qt window as it is; Qt derives its own
  // device-independent geometry, so fractional scale factors leave no gap at the edges.
  void FitQuickWindow() {
    if (!window_) return;
    RECT client{};
    GetClientRect(container_, &client);
    const auto child = reinterpret_cast<HWND>(window_->winId());
    MoveWindow(child, 0, 0, client.right - client.left, client.bottom - client.top, TRUE);
  }

  void FocusQuickWindow() {
    if (window_ && window_->isVisible()) SetFocus(reinterpret_cast<HWND>(window_->winId()));
  }

  // The container moved to a monitor with another DPI together with the host's window: Qt does
  // not follow a foreign parent there by itself, so the wrapper is put on that monitor's screen,
  // which rescales the Qt window inside it, and the Qt window is fitted again once.
  void OnDpiChanged() {
    if (!window_) return;
    if (QScreen* screen = ScreenOfMonitor(MonitorFromWindow(container_, MONITOR_DEFAULTTONEAREST));
        screen != nullptr && screen != foreign_->screen()) {
      foreign_->setScreen(screen);
    }
    FitQuickWindow();
  }

  // The host's window was minimised or restored.
  void SetMinimised(bool minimised) {
    if (!window_ || minimised == minimised_) return;
    minimised_ = minimised;
    if (minimised) {
      window_->hide();
      return;
    }
    window_->show();
    FitQuickWindow();
    if (GetFocus() == container_) FocusQuickWindow();
  }

  // Hands a message only top-level windows receive to the Qt window.
  void Forward(UINT message, WPARAM wparam, LPARAM lparam) {
    if (window_) SendMessageW(reinterpret_cast<HWND>(window_->winId()), message, wparam, lparam);
  }

  // Destroys the Qt windows. The container stops reaching this view first, and the focus leaves
  // the Qt window: destroying the focused window makes Windows hand the focus to the container,
  // whose WM_SETFOCUS would otherwise try to pass it back into the window being destroyed.
  void ReleaseWindows() {
    if (!window_ && !foreign_) return;
    engine_->SetView(nullptr);
    SetWindowLongPtrW(container_, GWLP_USERDATA, 0);
    if (HWND focus = GetFocus();
        focus != nullptr && (focus == container_ || IsChild(container_, focus))) {
      SetFocus(nullptr);
    }
    QObject::disconnect(first_frame_);
    window_.reset();
    foreign_.reset();
  }

 private:
  void OnFrameSwapped() {
    // A frame swapped before the app has put its root into the window is an empty page: the first
    // frame is the first one with the app's content, as on Linux.
    if (!window_ || window_->contentItem()->childItems().isEmpty()) return;
    ShowFirstFrame();
  }

  void ShowFirstFrame() {
    // Only the first frame matters; every later one would call back into an empty slot.
    QObject::disconnect(first_frame_);
    if (cloaked_root_ != nullptr) {
      SetCloaked(cloaked_root_, false);
      cloaked_root_ = nullptr;
    }
    engine_->FireNextFrameCallback();
  }

  WindowsEngine* engine_;
  HWND container_;
  std::unique_ptr<QWindow> foreign_;
  std::unique_ptr<QQuickWindow> window_;
  QMetaObject::Connection first_frame_;
  HWND cloaked_root_ = nullptr;
  bool minimised_ = false;
};

std::optional<intptr_t> WindowsEngine::HandleTopLevelWindowMessage(void*, unsigned message,
                                                                   uintptr_t wparam,
                                                                   intptr_t lparam) {
  if (view_ == nullptr) return std::nullopt;
  switch (message) {
    case WM_ACTIVATEAPP:
    case WM_SETTINGCHANGE:
    case WM_FONTCHANGE:
      view_->Forward(message, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam));
      break;
    case WM_SIZE:
      if (wparam == SIZE_MINIMIZED) {
        view_->SetMinimised(true);
      } else if (wparam == SIZE_RESTORED || wparam == SIZE_MAXIMIZED) {
        view_->SetMinimised(false);
      }
      break;
    default:
      break;
  }
  return std::nullopt;
}

LRESULT CALLBACK ContainerProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* view = reinterpret_cast<WindowsView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_SIZE:
      if (view != nullptr) view->FitQuickWindow();
      return 0;
    case WM_SETFOCUS:
      // The host focuses its content; the keyboard belongs to the Qt window inside it.
      if (view != nullptr) view->FocusQuickWindow();
      return 0;
    case kDpiChangedAfterParent:
      if (view != nullptr) view->OnDpiChanged();
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

HWND CreateContainer(int width, int height) {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = ContainerProcedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The app's background: what shows for a moment at the edges while a resize catches up,
    // instead of black.
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    window_class.lpszClassName = kContainerClassName;
    return RegisterClassExW(&window_class) != 0;
  }();
  if (!registered) return nullptr;
  // A child window needs a parent from the start; until the host adopts it with SetParent, it
  // lives under the message-only parent, where it is never shown.
  return CreateWindowExW(0, kContainerClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                         width, height, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
}

class WindowsViewController : public ViewController {
 public:
  WindowsViewController(std::unique_ptr<WindowsEngine> engine, std::unique_ptr<QQmlEngine> qml,
                        std::unique_ptr<WindowsView> view, HWND container,
                        std::unique_ptr<QuitBridge> quit)
      : engine_(std::move(engine)),
        qml_(std::move(qml)),
        view_(std::move(view)),
        container_(container),
        quit_(std::move(quit)) {
    QCoreApplication::instance()->installEventFilter(quit_.get());
  }

  ~WindowsViewController() override {
    QCoreApplication::instance()->removeEventFilter(quit_.get());
    engine_->Shutdown();
    FlushDeferredDeletes();
    // The window's items were created by the QML engine: the window goes first.
    view_->ReleaseWindows();
    FlushDeferredDeletes();
    qml_.reset();
    view_.reset();
    engine_.reset();
    DestroyWindow(container_);
  }

  Engine* engine() override { return engine_.get(); }
  View* view() override { return view_.get(); }

 private:
  std::unique_ptr<WindowsEngine> engine_;
  std::unique_ptr<QQmlEngine> qml_;
  std::unique_ptr<WindowsView> view_;
  HWND container_;
  std::unique_ptr<QuitBridge> quit_;
};

}  // namespace

std::unique_ptr<Engine> CreateEngine(const EngineProject& project, std::string* error) {
  EnsureApplication();
  const AppEntryPoint entry = LoadAppEntryPoint(project, error);
  if (entry == nullptr) return nullptr;
  return std::make_unique<WindowsEngine>(project, entry);
}

std::unique_ptr<ViewController> CreateViewController(int width, int height,
                                                     std::unique_ptr<Engine> engine,
                                                     std::string* error) {
  auto* windows_engine = dynamic_cast<WindowsEngine*>(engine.get());
  if (windows_engine == nullptr || width <= 0 || height <= 0) {
    if (error) *error = "no engine or an empty view size";
    return nullptr;
  }
  EnsureApplication();
  HWND container = CreateContainer(width, height);
  if (container == nullptr) {
    if (error) *error = "cannot create the view window: " + std::to_string(GetLastError());
    return nullptr;
  }

  auto qml = CreateQmlEngine();
  std::unique_ptr<QWindow> foreign(QWindow::fromWinId(reinterpret_cast<WId>(container)));
  auto window = std::make_unique<QQuickWindow>();
  // With a parent, Qt creates the window as a WS_CHILD of the container.
  window->setParent(foreign.get());
  QQuickWindow* quick = window.get();
  auto view = std::make_unique<WindowsView>(windows_engine, container, std::move(foreign),
                                            std::move(window));
  auto quit = std::make_unique<QuitBridge>(container);
  QObject::connect(qml.get(), &QQmlEngine::quit, quit.get(),
                   [bridge = quit.get()] { bridge->CloseHostWindow(); });
  const bool started = windows_engine->RunApp(quick, qml.get(), error);
  // The entry point ran outside any Qt event delivery (see the top of the file).
  FlushDeferredDeletes();
  if (!started) {
    view->ReleaseWindows();
    view.reset();
    qml.reset();
    DestroyWindow(container);
    return nullptr;  // `engine` still owns the engine and destroys it
  }
  engine.release();
  return std::make_unique<WindowsViewController>(std::unique_ptr<WindowsEngine>(windows_engine),
                                                 std::move(qml), std::move(view), container,
                                                 std::move(quit));
}

int RunMessageLoop() {
  QGuiApplication* application = EnsureApplication();
  // The program ends when the host's window closes, never because Qt's last window did.
  application->setQuitOnLastWindowClosed(false);
  if (g_quit_requested) return g_exit_code;
  return QGuiApplication::exec();
}

void QuitMessageLoop(int exit_code) {
  g_quit_requested = true;
  g_exit_code = exit_code;
  // Leaves a running exec(); outside it, exec() itself would forget the request.
  QCoreApplication::exit(exit_code);
}

unsigned GetDpiForMonitor(void* monitor) {
  auto* handle = static_cast<HMONITOR>(monitor);
  if (handle == nullptr) handle = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  UINT dpi_x = 96;
  UINT dpi_y = 96;
  // The effective DPI: what the user's scaling setting asks for on that monitor.
  if (FAILED(::GetDpiForMonitor(handle, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) || dpi_x == 0) {
    return 96;
  }
  return dpi_x;
}

}  // namespace tavrin::engine
