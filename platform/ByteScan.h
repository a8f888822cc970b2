// Finding the first byte below a bound, eight bytes at a time: the scans of
// the line reading and of the printer's counted runs.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace srcpage::platform {

/// How many bytes from first on, up to last, are bound or above.
template <uint8_t bound>
inline std::size_t leadingBytesAtOrAbove(const uint8_t* first, const uint8_t* last) {
  static_assert(bound > 0 && bound <= 128, "the word test needs a bound of 1 to 128");
  const uint8_t* at = first;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t ones = 0x0101010101010101;
    constexpr uint64_t highBits = 0x8080808080808080;
    while (last - at >= 8) {
      uint64_t word;
      std::memcpy(&word, at, sizeof word);
      // The high bit of every byte below the bound is set, and of no byte
      // before the first of them: a borrow only runs upwards from one.
      const uint64_t below = (word - ones * bound) & ~word & highBits;
      if (below != 0) {
        return static_cast<std::size_t>(at - first) +
               static_cast<std::size_t>(std::countr_zero(below)) / 8;
      }
      at += sizeof word;
    }
  }
  while (at < last && *at >= bound) ++at;
  return static_cast<std::size_t>(at - first);
}

}  // namespace srcpage::platform
