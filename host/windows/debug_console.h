// Where the host's standard output goes when it is a GUI program.
#pragma once

namespace tavrin::host {

// Uses the console of the process that started this one; failing that, and only under a debugger,
// a console of its own (AttachDebugConsole). Otherwise output stays unattached.
void AttachAvailableConsole();

// Allocates a console and points standard output and standard error at it, then re-synchronises
// the C++ streams and the engine's output with them. Does nothing when no console can be made.
void AttachDebugConsole();

}  // namespace tavrin::host
