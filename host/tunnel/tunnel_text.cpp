/*
 * Converts between UTF-8 and UTF-16 one code point at a time, and erases strings in place. Both
 * converters discard everything at the first malformed sequence instead of inserting a replacement
 * character, so an empty result means either empty or invalid input, and a caller that cares must
 * check the input itself.
 */
#include "tunnel_text.h"

#include <windows.h>

#include <cstdint>

namespace tavrin::tunnel {

std::wstring Utf8ToUtf16(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    uint32_t code_point = 0;
    size_t length = 0;
    // The smallest code point that needs this many bytes. The bytes C0 80 decode to 0, which is
    // below 0x80 and therefore rejected as overlong.
    uint32_t minimum = 0;
    if (lead < 0x80) {
      code_point = lead;
      length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      code_point = lead & 0x1F;
      length = 2;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      code_point = lead & 0x0F;
      length = 3;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      code_point = lead & 0x07;
      length = 4;
      minimum = 0x10000;
    } else {
      // A continuation byte (0x80 to 0xBF) or a value from 0xF8 up cannot start a sequence.
      return {};
    }
    // Must come before the loop below, which reads text[i + k] without a bounds check.
    if (text.size() - i < length) return {};
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return {};
      code_point = (code_point << 6) | (next & 0x3F);
    }
    if (code_point < minimum || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
      return {};
    }
    if (code_point >= 0x10000) {
      // U+1F600 becomes 0xF600 here; its upper ten bits, 0x3D, give D83D and its lower ten, 0x200,
      // give DE00.
      code_point -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (code_point >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (code_point & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(code_point));
    }
    i += length;
  }
  return out;
}

std::string Utf16ToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code_point = static_cast<uint16_t>(text[i]);
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      if (i + 1 >= text.size()) return {};
      const uint32_t low = static_cast<uint16_t>(text[i + 1]);
      if (low < 0xDC00 || low > 0xDFFF) return {};
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
      // Skips the low surrogate just consumed; the loop's own increment covers the high one.
      ++i;
    } else if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
      return {};
    }
    if (code_point < 0x80) {
      out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
      out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
      // U+20AC, for example, becomes E2 82 AC.
      out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
  }
  return out;
}

void WipeString(std::wstring& text) {
  // The whole capacity: a shrinking assignment earlier may have left characters past size().
  SecureZeroMemory(text.data(), text.capacity() * sizeof(wchar_t));
  text.clear();
}

void WipeString(std::string& text) {
  // Covers the capacity for the same reason as the wide version; one character is one byte here.
  SecureZeroMemory(text.data(), text.capacity());
  text.clear();
}

}  // namespace tavrin::tunnel
