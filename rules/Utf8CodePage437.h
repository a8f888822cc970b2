// UTF-8 text as code page 437 bytes: each well-formed character as the one
// byte whose glyph it is, every other byte as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace srcpage::rules {

/// The code page 437 byte of a character: ASCII (0 to 127) as itself, a
/// character whose glyph stands at 128 to 255 as that byte, any other '?'.
uint8_t codePage437Byte(char32_t character);

/// What the bytes at the start of a text stand for.
struct Utf8Step {
  uint8_t byte;        // the code page 437 byte
  std::size_t length;  // the text's bytes it takes, 1 to 4
};

/// A well-formed UTF-8 character at the start of text (shortest form, no
/// surrogate, at most U+10FFFF) as its code page 437 byte; otherwise the
/// first byte unchanged, alone. text is not empty.
Utf8Step codePage437Step(std::string_view text);

/// Every character of text so, one after another.
std::string codePage437FromUtf8(std::string_view text);

/// Whether text holds a byte of 128 or more: without one it stands as it is.
bool holdsNonAscii(std::string_view text);

}  // namespace srcpage::rules
