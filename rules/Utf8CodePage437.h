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
// point up to there, 0 where none has one. Made once from the code page's
// own table, at its first use.
inline constexpr char32_t glyphsEnd = 0x25A1;

struct GlyphBytes {
  std::array<uint8_t, glyphsEnd> bytes{};
  GlyphBytes();
};

// Inline, as the steps through a line's characters are: one test a call.
inline const GlyphBytes& glyphBytes() {
  static const GlyphBytes table;
  return table;
}

}  // namespace detail

/// The code page 437 byte of a character: ASCII (0 to 127) as itself, a
/// character whose glyph stands at 128 to 255 as that byte, any other '?'.
inline uint8_t codePage437Byte(char32_t character) {
  if (character < 0x80) return static_cast<uint8_t>(character);
  const uint8_t byte = character < detail::glyphsEnd ? detail::glyphBytes().bytes[character] : 0;
  return byte != 0 ? byte : uint8_t{'?'};
}

/// What the bytes at the start of a text stand for.
struct Utf8Step {
  uint8_t byte;        // the code page 437 byte
  std::size_t length;  // the text's bytes it takes, 1 to 4
};

/// A well-formed UTF-8 character at the start of text (shortest form, no
/// surrogate, at most U+10FFFF) as its code page 437 byte; otherwise the
/// first byte unchanged, alone. text is not empty.
inline Utf8Step codePage437Step(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
  const auto continuation = [](uint8_t b) { return (b & 0xC0) == 0x80; };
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

/// Every character of text so, one after another.
std::string codePage437FromUtf8(std::string_view text);

/// Whether text holds a byte of 128 or more: without one it stands as it is.
bool holdsNonAscii(std::string_view text);

}  // namespace srcpage::rules
