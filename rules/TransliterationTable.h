// The shape of the approximations table that the build makes from the C
// library (tools/transliteration/).
#pragma once

#include <cstdint>
#include <span>

namespace srcpage::rules::detail {

// An entry is character << textBits | text number; by character.
inline constexpr unsigned textBits = 11;

struct TransliterationTable {
  std::span<const uint32_t> entries;
  // Text k is texts[starts[k]] up to texts[starts[k + 1]]; each is there once.
  std::span<const uint16_t> starts;
  const char* texts;
};

extern const TransliterationTable transliterationTable;

}  // namespace srcpage::rules::detail
