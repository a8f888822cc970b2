// UTF-8 text as code page 437 bytes: each well-formed character as the one
// byte whose glyph it is, or textWithoutGlyph's text; every other byte as it
// stands.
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

// The same glyphs keyed by their characters' UTF-8 bytes, so that the usual
// ones need no decoding: a two-byte form by both its bytes, and a three-byte
// form after E2 by the two after it, each time the later byte from bit 8.
// Any two bytes are a key, so no test of their form comes first. 0 at every
// key of none, as a static object starts, so that making it costs no fill;
// C0 and C1 key characters below 128, which have none.
struct GlyphsByForm {
  std::array<uint8_t, 0x10000> twoBytes;
  std::array<uint8_t, 0x10000> afterE2;
  GlyphsByForm();
};
extern const GlyphsByForm glyphsByForm;

}  // namespace detail

/// The code page 437 byte of a character from U+0080 on whose glyph stands
/// at 128 to 255; detail::noGlyph for any other.
inline uint8_t glyphByte(char32_t character) {
  return character < detail::glyphsEnd ? detail::glyphBytes.bytes[character] : detail::noGlyph;
}

/// What the bytes at the start of a text stand for: a well-formed
/// character of 2 to 4 bytes, or one byte that stands as it is (ASCII, or
/// a byte of no well-formed character).
struct Utf8Step {
  char32_t character;  // the character, or the byte that stands as it is
  std::size_t length;  // the text's bytes it takes, 1 to 4
};

/// The most bytes a UTF-8 character takes.
inline constexpr std::size_t longestCharacter = 4;

/// Whether a byte goes on with a character that bytes before it began.
inline bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

/// The well-formed UTF-8 character at the start of the size bytes from
/// text (shortest form, no surrogate, at most U+10FFFF); otherwise its first
/// byte alone. size is at least 1; no byte past it is read. A length a
/// branch, the shortest first.
[[gnu::always_inline]] inline Utf8Step utf8Step(const uint8_t* text, std::size_t size) {
  const uint8_t lead = text[0];
  const Utf8Step alone{lead, 1};
  const auto follows = [text](std::size_t i) { return isContinuation(text[i]); };
  const auto bits = [text](std::size_t i) { return static_cast<char32_t>(text[i] & 0x3F); };
  if (static_cast<uint8_t>(lead - 0xC2) <= 0xDF - 0xC2) {
    // From C2 on no two-byte form is overlong.
    if (size < 2 || !follows(1)) return alone;
    return {static_cast<char32_t>(lead & 0x1F) << 6 | bits(1), 2};
  }
  if (static_cast<uint8_t>(lead - 0xE0) <= 0xEF - 0xE0) {
    if (size < 3 || !follows(1) || !follows(2)) return alone;
    const char32_t character = static_cast<char32_t>(lead & 0x0F) << 12 | bits(1) << 6 | bits(2);
    if (character < 0x800 || (character >= 0xD800 && character <= 0xDFFF)) return alone;
    return {character, 3};
  }
  if (static_cast<uint8_t>(lead - 0xF0) <= 0xF4 - 0xF0) {
    if (size < 4 || !follows(1) || !follows(2) || !follows(3)) return alone;
    const char32_t character =
        static_cast<char32_t>(lead & 0x07) << 18 | bits(1) << 12 | bits(2) << 6 | bits(3);
    if (character < 0x10000 || character > 0x10FFFF) return alone;
    return {character, 4};
  }
  return alone;
}

/// Two bytes of a text as one number, the first in the low byte: what the
/// usual glyphs are looked up by.
[[gnu::always_inline]] inline uint32_t bytePair(const uint8_t* text) {
  return text[0] | static_cast<uint32_t>(text[1]) << 8;
}

/// The glyph of a character of two bytes, the bytePair at its start, that
/// has one; 0 for any other two bytes.
[[gnu::always_inline]] inline uint8_t twoByteGlyph(uint32_t pair) {
  return detail::glyphsByForm.twoBytes[pair];
}

/// The glyph of a character of three bytes at text, the first E2 (the low
/// byte of pair, the bytePair of text), that has one; 0 for any other three
/// bytes. Three bytes from text are readable.
[[gnu::always_inline]] inline uint8_t glyphAfterE2(const uint8_t* text, uint32_t pair) {
  if ((pair & 0xFF) != 0xE2) return 0;
  return detail::glyphsByForm.afterE2[bytePair(text + 1)];
}

/// The step at the start of a text, which is not empty.
inline Utf8Step utf8Step(std::string_view text) {
  return utf8Step(reinterpret_cast<const uint8_t*>(text.data()), text.size());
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
