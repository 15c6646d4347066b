// The host's top-level window on Windows: the engine's view as its content, the platform plugins
// and the tunnel channel registered, and every message offered to the tunnel's completion path
// first, then to the engine.
#pragma once

#include <memory>

#include "tavrin/engine/embedding.h"
#include "win32_window.h"

namespace tavrin::host {

class HostWindow : public Win32Window {
 public:
  explicit HostWindow(engine::EngineProject project);
  ~HostWindow() override;

 protected:
  LRESULT HandleWindowMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) override;
  bool OnWindowCreated() override;
  void OnWindowDestroyed() override;

 private:
  engine::EngineProject project_;
  // Owns the engine.
  std::unique_ptr<engine::ViewController> view_controller_;
};

}  // namespace tavrin::host
