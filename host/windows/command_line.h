// The process's command-line arguments for the app, as UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavrin::host {

// Longest argument converted, in UTF-16 units: the longest command line Windows accepts.
inline constexpr size_t kMaxArgumentUnits = 32767;

// The arguments of GetCommandLineW() after the program path.
std::vector<std::string> CollectCommandLineArguments();

// The arguments of `command_line` after the program path. Each one that is not valid UTF-16 (an
// unpaired surrogate) becomes the empty string; empty when the line cannot be split.
std::vector<std::string> ArgumentsFromCommandLine(const wchar_t* command_line);

// Strict conversion of at most kMaxArgumentUnits units of `text`; empty when it is not valid.
std::string Utf8FromUtf16(const wchar_t* text);

}  // namespace tavrin::host
