/*
 * Finds a console for a GUI process, preferring the parent's. When it allocates one instead, both
 * C streams are reopened before the C++ streams and the engine are synchronised with them.
 */
#include "debug_console.h"

#include <windows.h>

#include <cstdio>
#include <iostream>

#include "host_system.h"
#include "tavrin/engine/embedding.h"

namespace tavrin::host {
namespace {

void RedirectToConsole(FILE* stream, int descriptor) {
  const HostSystem& system = CurrentHostSystem();
  if (system.ReopenStream("CONOUT$", "w", stream) == nullptr) {
    // The reopened stream may sit on another descriptor, so code writing straight to 1 or 2 is
    // pointed there too.
    system.DuplicateDescriptor(_fileno(stream), descriptor);
  }
}

}  // namespace

void AttachAvailableConsole() {
  const HostSystem& system = CurrentHostSystem();
  if (!system.AttachConsole(ATTACH_PARENT_PROCESS) && system.IsDebuggerPresent()) {
    AttachDebugConsole();
  }
}

void AttachDebugConsole() {
  const HostSystem& system = CurrentHostSystem();
  if (!system.AllocConsole()) return;
  RedirectToConsole(stdout, 1);
  RedirectToConsole(stderr, 2);
  std::ios::sync_with_stdio();
  engine::ResyncOutputStreams();
}

}  // namespace tavrin::host
