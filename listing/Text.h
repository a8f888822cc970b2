// The text operations the listing works with. A text holds 0 to 32,767
// bytes; positions count from 1. A count of 0 gives the empty text; a
// negative count, a start of 0 or less, a code outside 0 to 255 or a result
// longer than a text can be raises 5 "Illegal function call", naming the
// caller's position.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>

namespace srcpage::listing {

inline constexpr int32_t longestText = 32767;
/// As the length of a middle part: everything from the start on.
inline constexpr int32_t restOfText = longestText;

using Here = std::source_location;

/// The first n bytes (all of them when the text is shorter).
std::string leftPart(std::string_view text, int32_t n, Here site = Here::current());
/// The last n bytes (all of them when the text is shorter).
std::string rightPart(std::string_view text, int32_t n, Here site = Here::current());
/// length bytes from position start, cut at the end; empty when start lies beyond it.
std::string middlePart(std::string_view text, int32_t start, int32_t length = restOfText,
                       Here site = Here::current());
/// n blanks.
std::string blanks(int32_t n, Here site = Here::current());
/// The one-byte text of a code.
std::string oneByteText(int32_t code, Here site = Here::current());
/// The parts one after another.
std::string joined(std::initializer_list<std::string_view> parts, Here site = Here::current());

}  // namespace srcpage::listing
