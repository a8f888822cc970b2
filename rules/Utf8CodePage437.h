// UTF-8 text as code page 437 bytes: each well-formed character as the one
// byte whose glyph it is, every other byte as it stands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace srcpage::rules {

namespace detail {

// Every glyph of bytes 128 to 255 lies below U+25A1: the byte of each code
// point from 128 up to there, '?' where none has one.
inline constexpr char32_t glyphsEnd = 0x25A1;

struct GlyphBytes {
  std::array<uint8_t, glyphsEnd> bytes{};
  GlyphBytes();
};

// Made from the code page's own table before the program starts, so that
// a character costs no test of whether it is made yet; no constructor of a
// static object reads it.
extern const GlyphBytes glyphBytes;

}  // namespace detail

/// The code page 437 byte of a character: ASCII (0 to 127) as itself, a
/// character whose glyph stands at 128 to 255 as that byte, any other '?'.
inline uint8_t codePage437Byte(char32_t character) {
  if (character < 0x80) return static_cast<uint8_t>(character);
  return character < detail::glyphsEnd ? detail::glyphBytes.bytes[character] : uint8_t{'?'};
}

/// What the bytes at the start of a text stand for.
struct Utf8Step {
  uint8_t byte;        // the code page 437 byte
  std::size_t length;  // the text's bytes it takes, 1 to 4
};

/// Whether two bytes are a well-formed two-byte UTF-8 character.
inline bool isTwoByteCharacter(uint8_t lead, uint8_t next) {
  return static_cast<uint8_t>(lead - 0xC2) <= 0xDF - 0xC2 && (next & 0xC0) == 0x80;
}

/// The code page 437 byte of a well-formed two-byte character.
inline uint8_t codePage437OfTwoBytes(uint8_t lead, uint8_t next) {
  // 128 to 2047: within the table.
  return detail::glyphBytes.bytes[static_cast<char32_t>(lead & 0x1F) << 6 | (next & 0x3F)];
}

/// A well-formed UTF-8 character at the start of text (shortest form, no
/// surrogate, at most U+10FFFF) as its code page 437 byte; otherwise the
/// first byte unchanged, alone. text is not empty.
[[gnu::always_inline]] inline Utf8Step codePage437Step(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
  const auto continued = [&](std::size_t length) {
    if (text.size() < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      if ((byte(i) & 0xC0) != 0x80) return false;
    }
    return true;
  };
  const auto bits = [&](std::size_t i) { return static_cast<char32_t>(byte(i) & 0x3F); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  const Utf8Step unchanged{lead, 1};
  // Each length on its own: the two-byte characters, the most common, are
  // all well-formed once continued.
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (!continued(2)) return unchanged;
    return {codePage437OfTwoBytes(lead, byte(1)), 2};
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continued(3)) return unchanged;
    const char32_t character = static_cast<char32_t>(lead & 0x0F) << 12 | bits(1) << 6 | bits(2);
    if (character < 0x800 || (character >= 0xD800 && character <= 0xDFFF)) return unchanged;
    return {codePage437Byte(character), 3};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continued(4)) return unchanged;
    const char32_t character =
        static_cast<char32_t>(lead & 0x07) << 18 | bits(1) << 12 | bits(2) << 6 | bits(3);
    if (character < 0x10000 || character > 0x10FFFF) return unchanged;
    return {codePage437Byte(character), 4};
  }
  return unchanged;
}

/// Every character of text so, one after another, a character without a
/// glyph as its approximation (rules/Transliteration.h).
std::string codePage437FromUtf8(std::string_view text);

/// Whether text holds a byte of 128 or more: without one it stands as it is.
bool holdsNonAscii(std::string_view text);

}  // namespace srcpage::rules
