// The UTF-8 to code page 437 table, and whole texts stepped through.
#include "rules/Utf8CodePage437.h"

#include <algorithm>
#include <array>

#include "rules/CodePage437.h"

namespace srcpage::rules {

detail::GlyphBytes::GlyphBytes() {
  // Marked first, so that a character no byte shows stays distinct from a found one.
  bytes.fill(noGlyph);
  for (int byte = 128; byte < 256; ++byte) {
    const char32_t glyph = codePage437Glyph(static_cast<uint8_t>(byte));
    if (glyph >= 0x80 && glyph < glyphsEnd) bytes[glyph] = static_cast<uint8_t>(byte);
  }
}

const detail::GlyphBytes detail::glyphBytes;

// Only the keys of glyphs are set: the rest keep the 0 of a static object.
detail::GlyphsByForm::GlyphsByForm() {
  for (int byte = 128; byte < 256; ++byte) {
    const char32_t glyph = codePage437Glyph(static_cast<uint8_t>(byte));
    const char32_t low = glyph & 0x3F;
    if (glyph >= 0x80 && glyph < 0x800) {
      // The index is the UTF-8 form with its second byte high: U+00E9 (C3 A9) gives 0xA9C3.
      twoBytes[(0x80 | low) << 8 | 0xC0 | glyph >> 6] = static_cast<uint8_t>(byte);
    } else if (glyph >= 0x2000 && glyph < 0x3000) {
      // The lead byte is E2 throughout this range, so the two bytes after it suffice: U+2592 (E2
      // 96 92) gives 0x9296.
      afterE2[(0x80 | low) << 8 | 0x80 | (glyph >> 6 & 0x3F)] = static_cast<uint8_t>(byte);
    }
  }
}

const detail::GlyphsByForm detail::glyphsByForm;

std::string codePage437FromUtf8(std::string_view text) {
  std::string result;
  // Only a first estimate: an approximation can be longer than the character it replaces, and
  // append then grows the string.
  result.reserve(text.size());
  while (!text.empty()) {
    const Utf8Step step = utf8Step(text);
    char out[longestTextWithoutGlyph];
    result.append(out, putCodePage437(step, out));
    // The loop ends only if a step's length is at least 1.
    text.remove_prefix(step.length);
  }
  return result;
}

bool holdsNonAscii(std::string_view text) {
  // Where char is signed, bytes from 128 on are negative and would fail the comparison without the
  // cast.
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
}

}  // namespace srcpage::rules
