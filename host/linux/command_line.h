#pragma once

#include <string>
#include <vector>

namespace tavrin::host {

// The arguments after the program path, as UTF-8. An argument that is not valid UTF-8 becomes the
// empty string, so the app never receives bytes it cannot decode.
std::vector<std::string> CollectCommandLineArguments(int argc, const char* const* argv);

// Strict UTF-8 check: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const std::string& text);

}  // namespace tavrin::host
