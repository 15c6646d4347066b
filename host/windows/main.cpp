// The Windows host: the program the user starts. It opens the window, starts the engine with the
// app library, and runs the engine's message loop until the window is closed. A start while a copy
// already runs brings that copy's window forward instead.
#include <windows.h>
// objbase.h needs windows.h first.
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "debug_console.h"
#include "host_window.h"
#include "single_instance.h"
#include "startup_failure.h"

int APIENTRY wWinMain(_In_ HINSTANCE, _In_opt_ HINSTANCE, _In_ wchar_t*, _In_ int show_command) {
  using namespace tavrin;
  host::AttachAvailableConsole();
  std::vector<std::string> arguments = host::CollectCommandLineArguments();
  // Started at login: the window starts minimised and leaves the focus where it is.
  const bool minimized =
      std::find(arguments.begin(), arguments.end(), "--minimized") != arguments.end();

  const std::wstring instance_name = host::InstanceName();
  const host::InstanceLock instance = host::InstanceLock::Acquire(instance_name);
  if (instance.role() == host::InstanceLock::Role::kSecondary) {
    // A start at login while the app already runs leaves the running window as it is.
    if (minimized) return EXIT_SUCCESS;
    // The running copy may itself be starting on a slow machine: wait for it generously.
    if (host::BringRunningInstanceForward(instance_name, std::chrono::seconds(20))) {
      std::fprintf(stderr, "tavrin_vpn: already running; its window was brought forward\n");
      return EXIT_SUCCESS;
    }
    std::fprintf(stderr, "tavrin_vpn: another copy is running but its window was not found\n");
    return EXIT_FAILURE;
  }
  if (instance.role() == host::InstanceLock::Role::kFailed) {
    std::fprintf(stderr, "tavrin_vpn: cannot make sure only one copy runs (error %lu)\n",
                 instance.error());
  }

  // Single-threaded apartment for the COM-based system services the plugins use.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  int exit_code = EXIT_FAILURE;
  {
    // Relative paths: the engine resolves them against the executable's folder.
    host::HostWindow window(engine::EngineProject::FromRoot("data", std::move(arguments), '\\'));
    window.SetShowCommand(minimized ? SW_SHOWMINNOACTIVE : show_command);
    window.SetStartInTray(minimized);
    if (window.OpenWindow(L"tavrin_vpn", {0, 0}, {300, 600})) {
      if (instance.role() == host::InstanceLock::Role::kPrimary) {
        window.MarkAsInstance(instance_name);
      }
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
