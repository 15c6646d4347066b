// A fake of the engine's embedding API for the host tests: a plain child window as the view,
// every call the host makes recorded, and the "first frame" under the test's control.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tavrin/engine/embedding.h"

namespace tavrin::engine::fake {

struct FakeEngineState {
  // Script.
  bool fail_engine = false;              // CreateEngine returns null
  bool fail_view = false;                // CreateViewController returns null
  bool controller_without_view = false;  // the controller exists but has no view
  // The engine's answer to a top-level window message; none: not handled.
  std::function<std::optional<intptr_t>(UINT message)> top_level_answer;
  std::function<void()> on_force_redraw;

  // Record.
  std::vector<EngineProject> projects;
  std::vector<std::pair<int, int>> view_sizes;
  std::vector<std::string> registrars;  // plugin names asked for, in order
  std::vector<std::string> plugins;     // plugin names that added a plugin, in order
  std::vector<std::string> channels;    // channels with a handler installed
  std::map<std::string, BinaryMessageHandler> handlers;
  // The app's handlers, installed through AppMessenger(): the host's sends reach these first.
  std::map<std::string, BinaryMessageHandler> app_handlers;
  BinaryMessenger* messenger = nullptr;  // of the last engine created
  std::vector<UINT> offered;             // messages offered as top-level window messages
  std::vector<WPARAM> offered_sizes;     // the wparam of each WM_SIZE offered
  std::vector<int> quits;                // exit codes QuitMessageLoop was asked for
  // Whether the keyboard focus was in the view when its controller began to release it.
  std::vector<bool> focus_in_view_at_release;
  int font_reloads = 0;
  int redraws = 0;
  int resyncs = 0;
  int live_controllers = 0;
  int live_engines = 0;
  HWND view_window = nullptr;
  std::function<void()> next_frame;  // pending until RenderFrame
  // Whether the top-level window was visible, and minimised, when the host's next-frame callback
  // returned.
  std::vector<bool> visible_after_frame;
  std::vector<bool> minimised_after_frame;

  // Runs the pending next-frame callback, once; false when there was none.
  bool RenderFrame();
};

// The app's end of the channels: its sends reach the host's handlers, and its handlers receive what
// the host sends, so that a test plays the app on a channel the host answers.
BinaryMessenger* AppMessenger();

// The one fake engine of this process; Reset() before each test.
FakeEngineState& State();
void Reset();

}  // namespace tavrin::engine::fake
