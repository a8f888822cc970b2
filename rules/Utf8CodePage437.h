// UTF-8 text as code page 437 bytes: each well-formed character as the one
// byte whose glyph it is, every other byte as it stands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rules/Transliteration.h"

namespace srcpage::rules {

namespace detail {

// Every glyph of bytes 128 to 255 lies below U+25A1: the byte of each code
// point from 128 up to there, noGlyph where none has one. No character from
// U+0080 on has the ASCII '?' as its glyph.
inline constexpr char32_t glyphsEnd = 0x25A1;
inline constexpr uint8_t noGlyph = '?';

struct GlyphBytes {
  std::array<uint8_t, glyphsEnd> bytes{};
  GlyphBytes();
};

// Made from the code page's own table before the program starts, so that
// a character costs no test of whether it is made yet; no constructor of a
// static object reads it.
extern const GlyphBytes glyphBytes;

}  // namespace detail

/// The code page 437 byte of a character from U+0080 on whose glyph stands
/// at 128 to 255; detail::noGlyph for any other.
inline uint8_t glyphByte(char32_t character) {
  return character < detail::glyphsEnd ? detail::glyphBytes.bytes[character] : detail::noGlyph;
}

/// The code page 437 byte of a character: ASCII (0 to 127) as itself, a
/// character whose glyph stands at 128 to 255 as that byte, any other '?'.
inline uint8_t codePage437Byte(char32_t character) {
  return character < 0x80 ? static_cast<uint8_t>(character) : glyphByte(character);
}

/// What the bytes at the start of a text stand for: a well-formed
/// character of 2 to 4 bytes, or one byte that stands as it is (ASCII, or
/// a byte of no well-formed character).
struct Utf8Step {
  char32_t character;  // the character, or the byte that stands as it is
  std::size_t length;  // the text's bytes it takes, 1 to 4
};

/// Whether two bytes are a well-formed two-byte UTF-8 character.
inline bool isTwoByteCharacter(uint8_t lead, uint8_t next) {
  return static_cast<uint8_t>(lead - 0xC2) <= 0xDF - 0xC2 && (next & 0xC0) == 0x80;
}

/// The character of a well-formed two-byte sequence.
inline char32_t twoByteCharacter(uint8_t lead, uint8_t next) {
  return static_cast<char32_t>(lead & 0x1F) << 6 | (next & 0x3F);
}

/// The bytes of the UTF-8 sequence a lead byte begins: 1 when it begins none.
inline std::size_t sequenceLength(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

/// The well-formed UTF-8 character at the start of text (shortest form, no
/// surrogate, at most U+10FFFF); otherwise its first byte alone. text is
/// not empty.
[[gnu::always_inline]] inline Utf8Step utf8Step(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  const Utf8Step alone{lead, 1};
  const std::size_t length = sequenceLength(lead);
  if (length == 1 || text.size() < length) return alone;
  char32_t character = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return alone;
    character = character << 6 | (byte(i) & 0x3F);
  }
  // The two-byte leads from C2 on give no overlong form; the longer ones may.
  constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (character < shortest[length]) return alone;
  if (character >= 0xD800 && character <= 0xDFFF) return alone;
  if (character > 0x10FFFF) return alone;
  return {character, length};
}

/// The code page 437 text of a step at out, its bytes' count returned: a
/// byte that stands as it is, a character's glyph, or textWithoutGlyph.
/// out has room for longestTextWithoutGlyph bytes.
[[gnu::always_inline]] inline std::size_t putCodePage437(const Utf8Step& step, char* out) {
  if (step.length == 1) {
    *out = static_cast<char>(step.character);
    return 1;
  }
  if (const uint8_t glyph = glyphByte(step.character); glyph != detail::noGlyph) {
    *out = static_cast<char>(glyph);
    return 1;
  }
  const std::string_view text = textWithoutGlyph(step.character);
  text.copy(out, text.size());
  return text.size();
}

/// Every character of text as putCodePage437 puts it, one after another.
std::string codePage437FromUtf8(std::string_view text);

/// Whether text holds a byte of 128 or more: without one it stands as it is.
bool holdsNonAscii(std::string_view text);

}  // namespace srcpage::rules
