// The glyphs of code page 437, the PC's character set, as Unicode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace srcpage::rules {

/// The Unicode code point of the glyph a PC shows for a byte; every byte has
/// one, the control bytes 1 to 31 and 127 included (0 shows as a blank).
char32_t codePage437Glyph(uint8_t byte);

/// The glyph of a byte in UTF-8, written at out (room for maxGlyphUtf8
/// bytes) without allocating; its length.
inline constexpr std::size_t maxGlyphUtf8 = 3;
std::size_t putGlyphUtf8(char* out, uint8_t byte);

/// The glyph of a byte, appended in UTF-8.
void appendGlyphUtf8(std::string& out, uint8_t byte);

}  // namespace srcpage::rules
