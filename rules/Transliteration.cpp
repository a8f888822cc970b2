// The approximations looked up in the table the build made.
#include "rules/Transliteration.h"

#include <algorithm>
#include <cstdint>

#include "rules/TransliterationTable.h"

namespace srcpage::rules {

std::string_view codePage437Approximation(char32_t character) {
  using detail::textBits;
  const detail::TransliterationTable& table = detail::transliterationTable;
  if (character > 0x10FFFF) return "?";
  const uint32_t key = static_cast<uint32_t>(character) << textBits;
  const auto entry = std::lower_bound(table.entries.begin(), table.entries.end(), key);
  if (entry == table.entries.end() || *entry >> textBits != character) return "?";
  const uint32_t text = *entry & ((uint32_t{1} << textBits) - 1);
  return {table.texts + table.starts[text],
          static_cast<std::size_t>(table.starts[text + 1] - table.starts[text])};
}

std::string_view codePage437ApproximationOfUtf8(std::string_view character) {
  const auto bits = [&](std::size_t i) { return static_cast<char32_t>(character[i] & 0x3F); };
  switch (character.size()) {
    case 2:
      return codePage437Approximation(static_cast<char32_t>(character[0] & 0x1F) << 6 | bits(1));
    case 3:
      return codePage437Approximation(static_cast<char32_t>(character[0] & 0x0F) << 12 |
                                      bits(1) << 6 | bits(2));
    case 4:
      return codePage437Approximation(static_cast<char32_t>(character[0] & 0x07) << 18 |
                                      bits(1) << 12 | bits(2) << 6 | bits(3));
    default:
      return "?";
  }
}

}  // namespace srcpage::rules
