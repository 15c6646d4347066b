/*
 * Decodes the text one sequence at a time and rejects it at the first malformed one; empty text is
 * valid.
 */
#include "tavrin/engine/utf8.h"

namespace tavrin::engine {

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    char32_t code = lead;
    char32_t least = 0;
    if (lead >= 0x80) {
      if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, least = 0x80;
      } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, least = 0x800;
      } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, least = 0x10000;
      } else {
        // A continuation byte with no lead (0x80 to 0xBF), or 0xF8 and above.
        return false;
      }
      // Keeps the loop below from reading past the end when the last sequence is cut short.
      if (text.size() - i < length) return false;
      for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return false;
        code = (code << 6) | (next & 0x3F);
      }
      // `least` catches overlong forms: C0 80 decodes to 0, below 0x80.
      if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace tavrin::engine
