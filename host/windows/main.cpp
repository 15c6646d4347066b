// The Windows host: the program the user starts. It opens the window, starts the engine with the
// app library, and runs the message loop until the window is closed.
#include <windows.h>
// objbase.h needs windows.h first.
#include <objbase.h>

#include "command_line.h"
#include "debug_console.h"
#include "host_window.h"

int APIENTRY wWinMain(_In_ HINSTANCE, _In_opt_ HINSTANCE, _In_ wchar_t*, _In_ int) {
  using namespace tavrin;
  host::AttachAvailableConsole();

  // Single-threaded apartment for the COM-based system services the plugins use.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  // Relative paths: the engine resolves them against the executable's folder.
  host::HostWindow window(
      engine::EngineProject::FromRoot("data", host::CollectCommandLineArguments(), '\\'));
  if (!window.OpenWindow(L"tavrin_vpn", {0, 0}, {300, 600})) return EXIT_FAILURE;
  window.SetQuitWhenClosed(true);

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }

  ::CoUninitialize();
  return EXIT_SUCCESS;
}
