// Linked into the program over the fake engine: lets tst_host_program steer the fake from the
// environment and read back what the program did.
//
// TAVRIN_FAKE_SCRIPT: "close-after-first-frame" renders the first frame on the first timer tick
// of the message loop and then closes the window as a user would; "first-frame" only renders it,
// leaving the window open until the test closes it; "no-view" makes the engine fail to create its
// view, "no-engine" to create the engine.
// TAVRIN_FAKE_REPORT: a file that receives one line per fact when the program exits.
// Message boxes are recorded for the report instead of waiting for a click.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_engine.h"
#include "host_system.h"

namespace {

using tavrin::engine::fake::State;

void CALLBACK RenderFirstFrame(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  State().RenderFrame();
}

void CALLBACK RenderFirstFrameAndClose(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  State().RenderFrame();
  PostMessageW(GetAncestor(State().view_window, GA_ROOT), WM_CLOSE, 0, 0);
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), bytes,
                      nullptr, nullptr);
  return utf8;
}

std::vector<std::string>& MessageBoxes() {
  static auto* boxes = new std::vector<std::string>();
  return *boxes;
}

tavrin::host::HostSystem RecordingSystem() {
  tavrin::host::HostSystem system = tavrin::host::ProductionHostSystem();
  system.MessageBoxW = [](HWND, LPCWSTR text, LPCWSTR caption, UINT) {
    MessageBoxes().push_back(Utf8(caption) + ": " + Hex(Utf8(text)));
    return IDOK;
  };
  return system;
}

struct Script {
  tavrin::host::ScopedHostSystem system{RecordingSystem()};

  Script() {
    const char* script = std::getenv("TAVRIN_FAKE_SCRIPT");
    if (script == nullptr) return;
    const std::string name = script;
    if (name == "no-view") State().fail_view = true;
    if (name == "no-engine") State().fail_engine = true;
    if (name == "close-after-first-frame") {
      // The timer fires from the program's own message loop.
      State().on_force_redraw = [] { SetTimer(nullptr, 0, 10, RenderFirstFrameAndClose); };
    }
    if (name == "first-frame") {
      State().on_force_redraw = [] { SetTimer(nullptr, 0, 10, RenderFirstFrame); };
    }
  }

  // Runs after wWinMain has returned; the fake's state outlives every static object.
  ~Script() {
    const char* path = std::getenv("TAVRIN_FAKE_REPORT");
    if (path == nullptr) return;
    FILE* report = std::fopen(path, "w");
    if (report == nullptr) return;
    for (const auto& project : State().projects) {
      std::fprintf(report, "project %s %s %s\n", project.assets_path.c_str(),
                   project.icu_data_path.c_str(), project.aot_library_path.c_str());
      for (const auto& argument : project.entrypoint_arguments) {
        std::fprintf(report, "argument %s\n", Hex(argument).c_str());
      }
    }
    for (const auto& name : State().registrars)
      std::fprintf(report, "registrar %s\n", name.c_str());
    for (const auto& channel : State().channels)
      std::fprintf(report, "channel %s\n", channel.c_str());
    for (size_t i = 0; i < State().visible_after_frame.size(); ++i) {
      std::fprintf(report, "frame visible=%d\n", State().visible_after_frame[i] ? 1 : 0);
      std::fprintf(report, "frame minimised=%d\n", State().minimised_after_frame[i] ? 1 : 0);
    }
    for (const auto& box : MessageBoxes()) std::fprintf(report, "message-box %s\n", box.c_str());
    std::fprintf(report, "live controllers=%d engines=%d\n", State().live_controllers,
                 State().live_engines);
    std::fclose(report);
  }
};

Script g_script;

}  // namespace
