// The approximations looked up in the table the build made.
#include "rules/Transliteration.h"

#include <algorithm>
#include <cstdint>

#include "rules/TransliterationTable.h"

namespace srcpage::rules {

std::string_view textWithoutGlyph(char32_t character) {
  using detail::textBits;
  const detail::TransliterationTable& table = detail::transliterationTable;
  // A code point up to 0x10FFFF takes 21 bits and fills the 32-bit key together with textBits;
  // from 0x200000 on, the shift would drop high bits and hit another character's entry.
  if (character > 0x10FFFF) return "?";
  // Text number 0 gives the lowest entry the character could have, so lower_bound lands on its
  // entry.
  const uint32_t key = static_cast<uint32_t>(character) << textBits;
  const auto entry = std::lower_bound(table.entries.begin(), table.entries.end(), key);
  if (entry == table.entries.end() || *entry >> textBits != character) return "?";
  const uint32_t text = *entry & ((uint32_t{1} << textBits) - 1);
  return {table.texts + table.starts[text],
          static_cast<std::size_t>(table.starts[text + 1] - table.starts[text])};
}

}  // namespace srcpage::rules
