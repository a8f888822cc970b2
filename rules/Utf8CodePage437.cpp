// The UTF-8 to code page 437 table and the character-by-character step.
#include "rules/Utf8CodePage437.h"

#include <algorithm>
#include <array>

#include "rules/CodePage437.h"

namespace srcpage::rules {

namespace {

// Every glyph of bytes 128 to 255 lies below U+25A1: the byte of each code
// point up to there, 0 where none has one. Made once from the code page's
// own table.
constexpr char32_t glyphsEnd = 0x25A1;

struct GlyphBytes {
  std::array<uint8_t, glyphsEnd> bytes{};

  GlyphBytes() {
    for (int byte = 128; byte < 256; ++byte) {
      const char32_t glyph = rules::codePage437Glyph(static_cast<uint8_t>(byte));
      if (glyph < glyphsEnd) bytes[glyph] = static_cast<uint8_t>(byte);
    }
  }
};

const GlyphBytes& glyphBytes() {
  static const GlyphBytes table;
  return table;
}

constexpr bool continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

uint8_t codePage437Byte(char32_t character) {
  if (character < 0x80) return static_cast<uint8_t>(character);
  const uint8_t byte = character < glyphsEnd ? glyphBytes().bytes[character] : 0;
  return byte != 0 ? byte : uint8_t{'?'};
}

Utf8Step codePage437Step(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  const Utf8Step unchanged{lead, 1};

  std::size_t length = 0;
  char32_t character = 0;
  char32_t lowest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, character = lead & 0x1F, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, character = lead & 0x0F, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, character = lead & 0x07, lowest = 0x10000;
  } else {
    return unchanged;
  }
  if (text.size() < length) return unchanged;
  for (std::size_t i = 1; i < length; ++i) {
    if (!continuation(byte(i))) return unchanged;
    character = character << 6 | (byte(i) & 0x3F);
  }
  if (character < lowest || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) {
    return unchanged;
  }
  return {codePage437Byte(character), length};
}

std::string codePage437FromUtf8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  while (!text.empty()) {
    const Utf8Step step = codePage437Step(text);
    result += static_cast<char>(step.byte);
    text.remove_prefix(step.length);
  }
  return result;
}

bool holdsNonAscii(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
}

}  // namespace srcpage::rules
