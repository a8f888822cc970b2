// Code page 437 text for every character: its glyph's byte where it has one,
// else the C library's approximation (the table is made from glibc's iconv
// transliteration under C.UTF-8 when the program is built), else '?'.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "rules/Utf8CodePage437.h"

namespace srcpage::rules {

/// The most bytes an approximation takes; the table is checked against it
/// when it is made.
inline constexpr std::size_t longestApproximation = 8;

/// The approximation of a character without a glyph (one that
/// codePage437Byte gives '?' for): up to longestApproximation bytes, none
/// for a combining mark or a zero-width character, "?" where the C library
/// knows no better. The view lasts for the whole run.
std::string_view codePage437Approximation(char32_t character);

/// The same for one well-formed UTF-8 character of 2 to 4 bytes, as
/// utf8Step takes it.
std::string_view codePage437ApproximationOfUtf8(std::string_view character);

namespace detail {

inline constexpr std::array<char, 256> everyByte = [] {
  std::array<char, 256> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
  return bytes;
}();

}  // namespace detail

/// The code page 437 text of any character: its glyph's one byte (ASCII as
/// itself), else its approximation.
inline std::string_view codePage437Text(char32_t character) {
  const uint8_t byte = codePage437Byte(character);
  if (byte != '?' || character < 0x80) return {&detail::everyByte[byte], 1};
  return codePage437Approximation(character);
}

}  // namespace srcpage::rules
