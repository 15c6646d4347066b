// The Windows host: the program the user starts. It opens the window, starts the engine with the
// app library, and runs the engine's message loop until the window is closed.
#include <windows.h>
// objbase.h needs windows.h first.
#include <objbase.h>

#include "command_line.h"
#include "debug_console.h"
#include "host_window.h"
#include "startup_failure.h"

int APIENTRY wWinMain(_In_ HINSTANCE, _In_opt_ HINSTANCE, _In_ wchar_t*, _In_ int show_command) {
  using namespace tavrin;
  host::AttachAvailableConsole();

  // Single-threaded apartment for the COM-based system services the plugins use.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  int exit_code = EXIT_FAILURE;
  {
    // Relative paths: the engine resolves them against the executable's folder.
    host::HostWindow window(
        engine::EngineProject::FromRoot("data", host::CollectCommandLineArguments(), '\\'));
    window.SetShowCommand(show_command);
    if (window.OpenWindow(L"tavrin_vpn", {0, 0}, {300, 600})) {
      window.SetQuitWhenClosed(true);
      // The engine's loop: Qt delivers its posted events, timers and quit only from its own.
      exit_code = engine::RunMessageLoop();
    } else {
      host::ReportStartupFailure(window.LastStartupFailure());
    }
  }

  ::CoUninitialize();
  return exit_code;
}
