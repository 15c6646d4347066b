// Strict text conversions between the channel (UTF-8) and Windows (UTF-16).
#pragma once

#include <string>
#include <string_view>

namespace tavrin::tunnel {

// Invalid UTF-8 (overlong forms, surrogates, truncated sequences, code points above U+10FFFF)
// gives the empty string.
std::wstring Utf8ToUtf16(std::string_view text);

// An unpaired surrogate gives the empty string.
std::string Utf16ToUtf8(std::wstring_view text);

// Overwrites the characters with zeros in a way the optimiser keeps, then empties the string.
// Used for every copy of a password the plugin makes.
void WipeString(std::wstring& text);
void WipeString(std::string& text);

}  // namespace tavrin::tunnel
