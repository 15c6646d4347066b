#pragma once

#include <string>
#include <vector>

#include "tavrin/engine/utf8.h"

namespace tavrin::host {

// The arguments after the program path, as UTF-8. An argument that is not valid UTF-8 becomes the
// empty string, so the app never receives bytes it cannot decode.
std::vector<std::string> CollectCommandLineArguments(int argc, const char* const* argv);

using engine::IsValidUtf8;

}  // namespace tavrin::host
