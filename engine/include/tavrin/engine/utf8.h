// Strict UTF-8 validation for text that arrives from outside (command lines, channel arguments):
// no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence.
#pragma once

#include <string_view>

namespace tavrin::engine {

bool IsValidUtf8(std::string_view text);

}  // namespace tavrin::engine
