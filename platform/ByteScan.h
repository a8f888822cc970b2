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
  const auto count = static_cast<std::size_t>(last - first);
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t ones = 0x0101010101010101;
    constexpr uint64_t highBits = 0x8080808080808080;
    // The high bit of every byte below the bound is set, and of no byte
    // before the first of them: a borrow only runs upwards from one.
    auto belowIn = [](const uint8_t* at) {
      uint64_t word;
      std::memcpy(&word, at, sizeof word);
      return (word - ones * bound) & ~word & highBits;
    };
    auto firstBelow = [](uint64_t below) {
      return static_cast<std::size_t>(std::countr_zero(below)) / 8;
    };
    if (count >= 8) {
      std::size_t at = 0;
      // Two words a round: a line's bytes mostly pass.
      for (; count - at >= 16; at += 16) {
        const uint64_t low = belowIn(first + at);
        const uint64_t high = belowIn(first + at + 8);
        if ((low | high) != 0) return low != 0 ? at + firstBelow(low) : at + 8 + firstBelow(high);
      }
      if (count - at >= 8) {
        if (const uint64_t below = belowIn(first + at)) return at + firstBelow(below);
        at += 8;
      }
      if (at == count) return count;
      // The last eight bytes, some of them seen already and found at or above.
      const std::size_t tail = count - 8;
      const uint64_t below = belowIn(first + tail);
      return below != 0 ? tail + firstBelow(below) : count;
    }
  }
  std::size_t at = 0;
  while (at < count && first[at] >= bound) ++at;
  return at;
}

}  // namespace srcpage::platform
