// Linked into the program over the fake engine: lets tst_host_program steer the fake from the
// environment and read back what the program did.
//
// TAVRIN_FAKE_SCRIPT: "close-after-first-frame" renders the first frame on the first timer tick
// of the message loop and then closes the window as a user would; "first-frame" only renders it,
// leaving the window open until the test closes it; "tray-then-quit" plays the app showing its
// notification-area icon, renders the first frame and picks Quit from the icon's menu (the shell
// and the menu are stood in for: Wine has no notification area); "no-view" makes the engine fail
// to create its view, "no-engine" to create the engine.
// TAVRIN_FAKE_REPORT: a file that receives one line per fact when the program exits.
// Message boxes are recorded for the report instead of waiting for a click.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_engine.h"
#include "host_system.h"
#include "tavrin/engine/method_channel.h"
#include "tray_icon.h"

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

void CALLBACK ShowTrayRenderAndQuit(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  using tavrin::engine::EncodableMap;
  tavrin::engine::MethodChannel(tavrin::engine::fake::AppMessenger(),
                                tavrin::host::kTrayChannelName)
      .InvokeMethod(
          "update",
          EncodableMap{
              {"state", "connected"}, {"tooltip", "on"}, {"open", "Open"}, {"quit", "Quit"}});
  State().RenderFrame();
  PostMessageW(GetAncestor(State().view_window, GA_ROOT), tavrin::host::kTrayCallbackMessage, 0,
               MAKELPARAM(WM_CONTEXTMENU, tavrin::host::kTrayIconId));
}

std::vector<std::string>& TrayCalls() {
  static auto* calls = new std::vector<std::string>();
  return *calls;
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
  system.Shell_NotifyIconW = [](DWORD message, NOTIFYICONDATAW*) -> BOOL {
    if (message == NIM_ADD) TrayCalls().push_back("add");
    if (message == NIM_DELETE) TrayCalls().push_back("delete");
    return TRUE;
  };
  system.TrackPopupMenu = [](HMENU, UINT, int, int, HWND) -> BOOL {
    TrayCalls().push_back("menu");
    return static_cast<BOOL>(tavrin::host::kTrayMenuQuit);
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
    if (name == "tray-then-quit") {
      State().on_force_redraw = [] { SetTimer(nullptr, 0, 10, ShowTrayRenderAndQuit); };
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
    for (const auto& call : TrayCalls()) std::fprintf(report, "tray %s\n", call.c_str());
    std::fprintf(report, "live controllers=%d engines=%d\n", State().live_controllers,
                 State().live_engines);
    std::fclose(report);
  }
};

Script g_script;

}  // namespace
