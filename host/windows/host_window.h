// The host's top-level window on Windows: the engine's view as its content, the platform plugins
// and the tunnel channel registered, and every message offered to the tunnel's completion path
// first, then to the engine.
#pragma once

#include <memory>
#include <string>

#include "tavrin/engine/embedding.h"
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

 protected:
  LRESULT HandleWindowMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) override;
  bool OnWindowCreated() override;
  void OnWindowDestroyed() override;

 private:
  engine::EngineProject project_;
  StartupFailure engine_failure_;
  // Owns the engine.
  std::unique_ptr<engine::ViewController> view_controller_;
  // Null when the system gives no disconnection notices. Goes before the engine does.
  std::unique_ptr<tunnel::TunnelDisconnectWatch> disconnect_watch_;
};

}  // namespace tavrin::host
