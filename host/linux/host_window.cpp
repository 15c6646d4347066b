#include "host_window.h"

#include <QCloseEvent>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "desktop_tray.h"
#include "plugin_registrant.h"
#include "start_at_login.h"
#include "tavrin/tunnel/tunnel_channel.h"

namespace tavrin::host {

HostWindow::HostWindow(engine::EngineProject project) : project_(std::move(project)) {}

HostWindow::~HostWindow() { TearDown(); }

bool HostWindow::OpenWindow(const std::string& title, Point origin, Size size, bool minimized) {
  TearDown();
  QScreen* screen = QGuiApplication::screenAt(QPoint(origin.x, origin.y));
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const unsigned dpi = engine::GetDpiForMonitor(screen);
  const int width = ScaleForDpi(size.width, dpi);
  const int height = ScaleForDpi(size.height, dpi);
  if (!OnWindowCreated(width, height)) return false;

  window_->setTitle(QString::fromStdString(title));
  if (screen != nullptr) {
    const QRect area = screen->availableGeometry();
    const Point at = CenteredIn(
        {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()},
        {window_->width(), window_->height()});
    window_->setPosition(at.x, at.y);
  } else {
    window_->setPosition(ScaleForDpi(origin.x, dpi), ScaleForDpi(origin.y, dpi));
  }
  // Qt renders only windows that are shown: show it fully transparent until the first frame.
  window_->setOpacity(0.0);
  if (minimized && tray_ && tray_->IsAvailable()) {
    // Hidden: the engine runs, nothing is drawn, and the tray's Open brings the window up.
    std::fprintf(stderr, "HostWindow: started hidden in the tray\n");
  } else if (minimized) {
    window_->showMinimized();
  } else {
    window_->show();
  }
  return true;
}

void HostWindow::ShowAndRaise(const std::string& activation_token) {
  if (!window_) return;
  Raise(activation_token);
  std::fprintf(stderr, "HostWindow: shown for another start\n");
}

void HostWindow::Raise(const std::string& activation_token) {
  // Qt's Wayland client activates with the token it finds here, which is the one the desktop gave
  // to the start that asked; without it a compositor may refuse to focus the window.
  if (!activation_token.empty() && QGuiApplication::platformName() == QLatin1String("wayland")) {
    qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(activation_token));
  }
  if (window_->windowStates() & Qt::WindowMinimized) {
    window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
  }
  window_->show();
  window_->raise();
  window_->requestActivate();
}

bool HostWindow::OnWindowCreated(int width, int height) {
  std::string error;
  auto engine = engine::CreateEngine(project_, &error);
  if (engine) controller_ = engine::CreateViewController(width, height, std::move(engine), &error);
  if (!controller_ || controller_->engine() == nullptr || controller_->view() == nullptr) {
    std::fprintf(stderr, "tavrin_vpn: %s\n",
                 error.empty() ? "the engine could not start" : error.c_str());
    controller_.reset();
    return false;
  }
  engine::Engine* engine_ptr = controller_->engine();
  window_ = static_cast<QWindow*>(controller_->view()->NativeWindow());
  window_->installEventFilter(this);
  RegisterPlatformPlugins(engine_ptr);
  tunnel::RegisterIkev2TunnelChannel(engine_ptr, window_.data());
  RegisterStartAtLoginChannel(engine_ptr->messenger());
  // The tray lives on the session bus; without one there is no tray and a close ends the app.
  QDBusConnection session = QDBusConnection::sessionBus();
  if (session.isConnected()) {
    TrayWindowActions actions;
    actions.show_and_raise = [this] {
      if (!window_) return;
      Raise(std::string());
      std::fprintf(stderr, "HostWindow: shown from the tray\n");
    };
    actions.hide = [this] {
      if (!window_) return;
      window_->hide();
      std::fprintf(stderr, "HostWindow: hidden to the tray\n");
    };
    actions.is_hidden = [this] { return !window_ || !window_->isVisible(); };
    actions.quit = [this] { Quit(); };
    tray_ = std::make_unique<DesktopTray>(session, engine_ptr->messenger(), std::move(actions));
  }
  engine_ptr->SetNextFrameCallback([this] { ShowHostWindow(); });
  controller_->view()->ForceRedraw();
  return true;
}

void HostWindow::ShowHostWindow() {
  if (!window_) return;
  window_->setOpacity(1.0);
  window_->requestActivate();
  std::fprintf(stderr, "HostWindow: first frame rendered\n");
  // Start-up benchmarks compare this moment with the process's start on the same clock.
  if (std::getenv("TAVRIN_FRAME_TIMESTAMPS") != nullptr) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(stderr, "frame-presented first-frame %lld\n",
                 static_cast<long long>(std::chrono::nanoseconds(now).count()));
  }
}

void HostWindow::Close() {
  if (window_) window_->close();
}

void HostWindow::Quit() {
  quitting_ = true;
  quit_when_closed_ = true;
  Close();
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Close) {
    // With a tray icon the window only hides: the engine and the tunnel's watch go on.
    if (!quitting_ && tray_ && tray_->HideInsteadOfClose()) {
      event->ignore();
      return true;
    }
    // The window cannot be destroyed inside its own event; finish in the next turn.
    QTimer::singleShot(0, this, [this] {
      TearDown();
      if (quit_when_closed_) QCoreApplication::quit();
    });
  }
  return QObject::eventFilter(watched, event);
}

void HostWindow::OnWindowDestroyed() {
  // The tray answers on the engine's messenger: it goes first.
  tray_.reset();
  controller_.reset();
}

void HostWindow::TearDown() {
  if (window_) window_->removeEventFilter(this);
  window_ = nullptr;
  OnWindowDestroyed();
}

}  // namespace tavrin::host
