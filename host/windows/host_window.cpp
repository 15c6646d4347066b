#include "host_window.h"

#include <cstdio>
#include <string>

#include "plugin_registrant.h"
#include "tunnel_channel.h"

namespace tavrin::host {

HostWindow::HostWindow(engine::EngineProject project) : project_(std::move(project)) {}

HostWindow::~HostWindow() {
  // Here, and not in the base destructor, so that the engine goes while this object is complete.
  TearDown();
}

bool HostWindow::OnWindowCreated() {
  RECT client;
  GetClientRect(GetHandle(), &client);
  std::string error;
  std::unique_ptr<engine::ViewController> controller;
  if (auto engine = engine::CreateEngine(project_, &error)) {
    controller = engine::CreateViewController(
        client.right - client.left, client.bottom - client.top, std::move(engine), &error);
  }
  // The assignment forgets the old controller before destroying it, so no message reaches it.
  view_controller_ = std::move(controller);
  if (!view_controller_ || view_controller_->engine() == nullptr ||
      view_controller_->view() == nullptr) {
    std::fprintf(stderr, "HostWindow: %s\n",
                 error.empty() ? "the engine could not start" : error.c_str());
    view_controller_.reset();
    return false;
  }

  engine::Engine* engine = view_controller_->engine();
  RegisterPlatformPlugins(engine);
  tunnel::RegisterIkev2TunnelChannel(engine, GetHandle());
  AttachContent(static_cast<HWND>(view_controller_->view()->NativeWindow()));
  // Hidden until the engine has something to show.
  engine->SetNextFrameCallback([this] { ShowHostWindow(); });
  view_controller_->view()->ForceRedraw();
  return true;
}

void HostWindow::OnWindowDestroyed() { view_controller_.reset(); }

LRESULT HostWindow::HandleWindowMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // A finished tunnel task: answered here, on the platform thread, before anyone else sees it.
  if (tunnel::HandleTunnelTaskCompletion(message, lparam)) return 0;

  if (view_controller_) {
    if (const auto result = view_controller_->engine()->HandleTopLevelWindowMessage(
            hwnd, message, static_cast<uintptr_t>(wparam), static_cast<intptr_t>(lparam))) {
      return static_cast<LRESULT>(*result);
    }
  }

  if (message == WM_FONTCHANGE && view_controller_) view_controller_->engine()->ReloadSystemFonts();

  return Win32Window::HandleWindowMessage(hwnd, message, wparam, lparam);
}

}  // namespace tavrin::host
