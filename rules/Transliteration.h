// What a character without a glyph of code page 437 prints as: the C
// library's approximation (the table is made from glibc's iconv
// transliteration under C.UTF-8 when the program is built), else '?'.
#pragma once

#include <cstddef>
#include <string_view>

namespace srcpage::rules {

/// The most bytes textWithoutGlyph gives; the table is checked against it
/// when it is made, and a text made of a line has room for this many a byte
/// of the line.
inline constexpr std::size_t longestTextWithoutGlyph = 8;

/// The text of a character from U+0080 on without a glyph: up to
/// longestTextWithoutGlyph bytes, none for a combining mark or a zero-width
/// character, "?" where the C library knows no better or for a value beyond
/// U+10FFFF. The view lasts for the whole run.
std::string_view textWithoutGlyph(char32_t character);

}  // namespace srcpage::rules
