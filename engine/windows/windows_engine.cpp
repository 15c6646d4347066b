// The embedding API on Windows: Qt Quick renders into a child of the host's Win32 window.
//
// The view is a plain Win32 child window (the "container", created here) that the host makes the
// content of its top-level window with SetParent. The QQuickWindow is a Qt child of a foreign
// QWindow wrapping that container, so Qt creates it as a WS_CHILD window inside it; when the host
// resizes the container (on WM_SIZE), the container resizes the Qt window to the same physical
// pixels and Qt picks the new geometry up from its own WM_SIZE.
//
// Event loops. The host runs its own GetMessageW / DispatchMessageW loop and Qt's exec() is never
// called. That is enough for Qt on Windows: its event dispatcher keeps a hidden message window on
// this thread, posted events (queued invocations, the messenger's replies from worker threads)
// arrive there as a WM_QT_SENDPOSTEDEVENTS message, timers as WM_TIMER and sockets as
// WSAAsyncSelect messages, and the host's loop dispatches all of them like any other message. The
// gaps without exec() are closed here:
//  - Deferred deletes: Qt deletes a deleteLater() object only at an event-loop level below the one
//    it was requested at. Code running inside Qt's event delivery (slots, QML handlers, timers,
//    replies) is one level deep, so its requests are honoured by the next posted-event pass at
//    level 0. A request made outside any delivery, at level 0 itself, would wait forever: that is
//    code the host's calls run directly (the app's entry point, a forced redraw, a font reload).
//    Each of those calls therefore flushes deferred deletes when it is done, where no Qt delivery
//    is on the stack, and so does the teardown. Top-level window messages are not a flush point:
//    Windows sends some of them from inside Qt's own message handling (WM_SETCURSOR,
//    WM_MOUSEACTIVATE, WM_PARENTNOTIFY reach the parent while the child handles its message), and
//    deleting there would pull objects from under the code that asked for their deletion.
//  - Quit: QCoreApplication::quit() and the QML engine's Qt.quit() end only running QEventLoops,
//    and there is none. The engine takes both and closes the host's top-level window instead; the
//    host destroys it on WM_CLOSE and posts WM_QUIT, which ends its loop.
//  - Nested loops (a QEventLoop the app runs, modal dialogs) work as usual: Qt's own loop
//    dispatches the host window's messages while it runs.
#include <windows.h>
// dwmapi.h and shellscalingapi.h need windows.h first.
#include <dwmapi.h>
#include <shellscalingapi.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QWindow>
#include <chrono>

#include "tavrin/engine/embedding.h"
#include "tavrin/engine/qt/qt_engine_base.h"

namespace tavrin::engine {
namespace {

constexpr const wchar_t* kContainerClassName = L"TavrinEngineViewContainer";
// How long the host's window stays cloaked waiting for the first frame.
constexpr std::chrono::milliseconds kFirstFrameLimit{3000};

void FlushDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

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

class WindowsEngine : public QtEngineBase {
 public:
  using QtEngineBase::QtEngineBase;

  void ReloadSystemFonts() override {
    // Re-applying the font makes every item lay its text out again with the changed fonts.
    QGuiApplication::setFont(QGuiApplication::font());
    FlushDeferredDeletes();
  }

  std::optional<intptr_t> HandleTopLevelWindowMessage(void*, unsigned, uintptr_t,
                                                      intptr_t) override {
    // Qt handles its own window's messages; the top-level window and its frame are the host's.
    return std::nullopt;
  }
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
    QObject::connect(window_.get(), &QQuickWindow::frameSwapped, window_.get(),
                     [this] { OnFrameSwapped(); });
  }

  ~WindowsView() override {
    SetWindowLongPtrW(container_, GWLP_USERDATA, 0);
    if (cloaked_root_ != nullptr) SetCloaked(cloaked_root_, false);
  }

  void* NativeWindow() override { return container_; }

  // The host calls this once the view is its content and the first frame is wanted.
  void ForceRedraw() override {
    FitQuickWindow();
    window_->show();
    // Qt renders only exposed windows, and a child of a hidden top-level is never exposed; the
    // host keeps its window hidden until the first frame. So the top-level is shown cloaked: the
    // child is then painted, Qt renders, and the first frameSwapped uncloaks it just before the
    // host shows it for real. Moving it off-screen instead would pick the wrong monitor's DPI and
    // flash a taskbar button in the wrong place; a transparent layered window would change how
    // the window is composed for good.
    HWND root = GetAncestor(container_, GA_ROOT);
    if (engine_->HasNextFrameCallback() && root != nullptr && root != container_ &&
        !IsWindowVisible(root) && cloaked_root_ == nullptr) {
      if (SetCloaked(root, true)) {
        cloaked_root_ = root;
        ShowWindow(root, SW_SHOWNA);
        // A frame that never comes (no usable graphics) must not leave the program invisible.
        QTimer::singleShot(kFirstFrameLimit, window_.get(), [this] {
          if (cloaked_root_ != nullptr) OnFrameSwapped();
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
    RECT client{};
    GetClientRect(container_, &client);
    const auto child = reinterpret_cast<HWND>(window_->winId());
    MoveWindow(child, 0, 0, client.right - client.left, client.bottom - client.top, TRUE);
  }

  void FocusQuickWindow() { SetFocus(reinterpret_cast<HWND>(window_->winId())); }

  void ReleaseWindows() {
    window_.reset();
    foreign_.reset();
  }

 private:
  void OnFrameSwapped() {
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
  HWND cloaked_root_ = nullptr;
};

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
    case WM_ERASEBKGND:
      return 1;  // the Qt window covers it all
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
