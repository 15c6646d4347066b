/*
 * Copies the process's arguments into owned strings, starting after the program path.
 */
#include "command_line.h"

namespace tavrin::host {

std::vector<std::string> CollectCommandLineArguments(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  if (argv == nullptr) return arguments;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i] != nullptr ? argv[i] : "";
    // Blanked arguments keep their place, so later ones do not shift.
    arguments.push_back(IsValidUtf8(argument) ? std::move(argument) : std::string());
  }
  return arguments;
}

}  // namespace tavrin::host
