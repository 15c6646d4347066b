#include "host_window.h"

#include <cstdio>
#include <string>

#include "plugin_registrant.h"
#include "power_events.h"
#include "start_at_login.h"
#include "tray_icon.h"
#include "tunnel_channel.h"

namespace tavrin::host {

HostWindow::HostWindow(engine::EngineProject project) : project_(std::move(project)) {}

HostWindow::~HostWindow() {
  // Here, and not in the base destructor, so that the engine goes while this object is complete.
  TearDown();
}

StartupFailure HostWindow::LastStartupFailure() const {
  if (!engine_failure_.reason.empty()) return engine_failure_;
  if (CreationError() != 0) {
    return {"the window could not be created",
            "Windows reported error " + std::to_string(CreationError()) + "."};
  }
  return {"the window could not be opened", ""};
}

bool HostWindow::OnWindowCreated() {
  engine_failure_ = {};
  RECT client;
  GetClientRect(GetHandle(), &client);
  std::string error;
  std::unique_ptr<engine::ViewController> controller;
  if (auto created = engine::CreateEngine(project_, &error)) {
    controller = engine::CreateViewController(
        client.right - client.left, client.bottom - client.top, std::move(created), &error);
  } else {
    engine_failure_.reason = "the engine could not load the application library";
  }
  // The assignment forgets the old controller before destroying it, so no message reaches it.
  view_controller_ = std::move(controller);
  if (!view_controller_ || view_controller_->engine() == nullptr ||
      view_controller_->view() == nullptr) {
    if (engine_failure_.reason.empty()) {
      engine_failure_.reason = "the application could not start in its window";
    }
    engine_failure_.detail = error;
    std::fprintf(stderr, "HostWindow: %s%s%s\n", engine_failure_.reason.c_str(),
                 error.empty() ? "" : ": ", error.c_str());
    view_controller_.reset();
    return false;
  }

  engine::Engine* engine = view_controller_->engine();
  RegisterPlatformPlugins(engine);
  tunnel::RegisterIkev2TunnelChannel(engine, GetHandle());
  RegisterStartAtLoginChannel(engine->messenger());
  disconnect_watch_ = tunnel::TunnelDisconnectWatch::Start(engine->messenger(), GetHandle());
  TrayIcon::Actions tray_actions;
  tray_actions.open = [this] { BringForward(); };
  tray_actions.quit = [this] { DestroyWindow(GetHandle()); };
  tray_actions.shown = [this] {
    // Before the first frame, ShowFirstFrame decides instead.
    if (start_in_tray_ && IsWindowVisible(GetHandle())) HideIfStartedMinimised();
  };
  tray_actions.lost = [this] {
    // A window hidden behind the icon would be out of reach.
    if (!IsWindowVisible(GetHandle())) BringForward();
  };
  tray_.reset();
  tray_ = std::make_unique<TrayIcon>(engine->messenger(), GetHandle(), std::move(tray_actions));
  AttachContent(static_cast<HWND>(view_controller_->view()->NativeWindow()));
  // Hidden until the engine has something to show.
  engine->SetNextFrameCallback([this] { ShowFirstFrame(); });
  view_controller_->view()->ForceRedraw();
  return true;
}

void HostWindow::ShowFirstFrame() {
  if (start_in_tray_ && tray_ && tray_->shown() && HideIfStartedMinimised()) return;
  ShowHostWindow();
}

void HostWindow::OnWindowDestroyed() {
  // Nothing may call into the engine's messenger once the engine is gone.
  disconnect_watch_.reset();
  if (tray_) tray_->Remove();
  if (!view_controller_) return;
  // The focus leaves the content before the engine takes its windows down: destroying the
  // focused window inside it would hand the focus to the windows around it while they are being
  // released.
  if (HWND content = GetContent(); content != nullptr) {
    HWND focus = GetFocus();
    if (focus != nullptr && (focus == content || IsChild(content, focus))) SetFocus(nullptr);
  }
  view_controller_.reset();
}

LRESULT HostWindow::HandleWindowMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // A finished tunnel task, or the system's notice of a dropped tunnel: answered or passed on
  // here, on the platform thread, before anyone else sees it.
  if (tunnel::HandleTunnelTaskCompletion(message, lparam)) return 0;
  if (tunnel::HandleTunnelDisconnectNotice(message, lparam)) return 0;
  if (tray_ && tray_->HandleMessage(message, wparam, lparam)) return 0;
  if (message == WM_CLOSE && tray_ && tray_->shown()) {
    // The app keeps running behind its icon; Quit in the icon's menu ends it.
    ShowWindow(hwnd, SW_HIDE);
    tray_->SendCommand("hidden");
    return 0;
  }

  if (view_controller_) {
    if (const auto result = view_controller_->engine()->HandleTopLevelWindowMessage(
            hwnd, message, static_cast<uintptr_t>(wparam), static_cast<intptr_t>(lparam))) {
      return static_cast<LRESULT>(*result);
    }
  }

  if (message == WM_FONTCHANGE && view_controller_) view_controller_->engine()->ReloadSystemFonts();
  if (message == WM_POWERBROADCAST && view_controller_) {
    ForwardPowerEvent(view_controller_->engine()->messenger(), wparam);
  }

  return Win32Window::HandleWindowMessage(hwnd, message, wparam, lparam);
}

}  // namespace tavrin::host
