// The host's top-level window on Windows: the engine's view as its content, the platform plugins
// and the tunnel channel registered, and every message offered to the tunnel's completion path
// first, then to the engine.
#pragma once

#include <memory>
#include <string>

#include "tavrin/engine/embedding.h"
#include "tray_icon.h"
#include "tunnel_events.h"
#include "win32_window.h"

namespace tavrin::host {

// Why the program could not start: a fixed text for the diagnostics log, and the system's or the
// engine's own words for the person who started it.
struct StartupFailure {
  std::string reason;
  std::string detail;
};

class HostWindow : public Win32Window {
 public:
  explicit HostWindow(engine::EngineProject project);
  ~HostWindow() override;

  // Why the last OpenWindow failed (asked only after it did).
  StartupFailure LastStartupFailure() const;

  // Started at login: once the app's notification-area icon shows, a window started minimised
  // waits hidden behind the icon instead.
  void SetStartInTray(bool start_in_tray) { start_in_tray_ = start_in_tray; }

  // The notification-area icon; null without an engine.
  TrayIcon* Tray() const { return tray_.get(); }

 protected:
  LRESULT HandleWindowMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) override;
  bool OnWindowCreated() override;
  void OnWindowDestroyed() override;

 private:
  void ShowFirstFrame();

  engine::EngineProject project_;
  StartupFailure engine_failure_;
  // Owns the engine.
  std::unique_ptr<engine::ViewController> view_controller_;
  // Null when the system gives no disconnection notices. Goes before the engine does.
  std::unique_ptr<tunnel::TunnelDisconnectWatch> disconnect_watch_;
  // Removed with the window, but kept until the next window or this object: its menu's Quit
  // destroys the window while the tray is still answering the click.
  std::unique_ptr<TrayIcon> tray_;
  bool start_in_tray_ = false;
};

}  // namespace tavrin::host
