// Finding bytes below a bound, or one byte, many at a time: the scans of the
// line reading and of the printer's bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
// The vector ways where the processor has them; SRCPAGE_SCALAR_SCANS builds
// the plain ways instead, so that a test can hold them to the same answers.
#if defined(__SSE2__) && !defined(SRCPAGE_SCALAR_SCANS)
#define SRCPAGE_VECTOR_SCANS 1
#include <emmintrin.h>
#endif

namespace srcpage::rules {

namespace byteScan {

inline constexpr bool wordWise = std::endian::native == std::endian::little;
inline constexpr uint64_t ones = 0x0101010101010101;
inline constexpr uint64_t highBits = 0x8080808080808080;

/// The eight bytes from at on, each with its high bit set when it lies below
/// the bound. No byte before the first of those is marked: a borrow only runs
/// upwards from one.
template <uint8_t bound>
inline uint64_t below(const uint8_t* at) {
  static_assert(bound > 0 && bound <= 128, "the word test needs a bound of 1 to 128");
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return (word - ones * bound) & ~word & highBits;
}

/// below() before its last step: the high bits alone are the marks.
template <uint8_t bound>
inline uint64_t belowUnmasked(const uint8_t* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return (word - ones * bound) & ~word;
}

inline std::size_t firstMarked(uint64_t marks) {
  return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}

}  // namespace byteScan

/// The place of the lowest bit set in marks, which is not 0. Counted in the
/// register that holds marks: the compiler otherwise may clear another for
/// the count first and widen its result as a signed number.
[[gnu::always_inline]] inline std::size_t lowestMark(uint32_t marks) {
#if defined(__x86_64__) && defined(__GNUC__)
  uint64_t count = marks;
  asm("tzcnt %0, %0" : "+r"(count));
  return count;
#else
  return static_cast<std::size_t>(std::countr_zero(marks));
#endif
}

/// Copies sixteen bytes from from to to, and gives a bit for each (the
/// first lowest) that lies below the bound as a signed byte: every byte of
/// 128 or more does.
template <int8_t bound>
[[gnu::always_inline]] inline uint32_t copySixteenMarkingSignedBelow(uint8_t* to,
                                                                     const uint8_t* from) {
#if defined(SRCPAGE_VECTOR_SCANS)
  // A byte minus the bound, saturated, is negative exactly when the byte
  // lies below it: one subtraction, and the signs gathered.
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_subs_epi8(bytes, _mm_set1_epi8(bound))));
#else
  uint32_t bits = 0;
  for (int k = 0; k < 16; ++k) {
    to[k] = from[k];
    bits |= static_cast<uint32_t>(static_cast<int8_t>(from[k]) < bound) << k;
  }
  return bits;
#endif
}

/// How many bytes from first on, up to last, are bound or above.
template <uint8_t bound>
inline std::size_t leadingBytesAtOrAbove(const uint8_t* first, const uint8_t* last) {
  using namespace byteScan;
  const auto count = static_cast<std::size_t>(last - first);
  if constexpr (wordWise) {
    if (count >= 8) {
      std::size_t at = 0;
      // Two words a round: a line's bytes mostly pass.
      for (const std::size_t rounds = count / 16 * 16; at != rounds; at += 16) {
        const uint64_t low = below<bound>(first + at);
        const uint64_t high = below<bound>(first + at + 8);
        if ((low | high) != 0) return low != 0 ? at + firstMarked(low) : at + 8 + firstMarked(high);
      }
      if (count - at >= 8) {
        if (const uint64_t marks = below<bound>(first + at)) return at + firstMarked(marks);
        at += 8;
      }
      if (at == count) return count;
      // The last eight bytes, some of them seen already and found at or above.
      const std::size_t tail = count - 8;
      const uint64_t marks = below<bound>(first + tail);
      return marks != 0 ? tail + firstMarked(marks) : count;
    }
  }
  std::size_t at = 0;
  while (at < count && first[at] >= bound) ++at;
  return at;
}

/// How many bytes from first on are bound or above, when a byte below the
/// bound is known to come: the bytes after it, up to 15, must be readable.
template <uint8_t bound>
inline std::size_t bytesBeforeFirstBelow(const uint8_t* first) {
  static_assert(bound > 0, "no byte lies below 0");
#if defined(SRCPAGE_VECTOR_SCANS)
  // A saturating addition of 128 - bound sets the high bit exactly where a
  // byte is bound or above; a round goes on while every byte's is set.
  static_assert(bound <= 128, "the addition needs a bound of 1 to 128");
  const __m128i lift = _mm_set1_epi8(static_cast<char>(128 - bound));
  const auto marksAt = [first, lift](std::size_t at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + at));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_adds_epu8(bytes, lift))) ^ 0xFFFF;
  };
  // The first round apart, so that its count needs no addition: written
  // as one loop, the compiler adds and compares for every line.
  if (const uint32_t marks = marksAt(0); marks != 0) return lowestMark(marks);
  for (std::size_t at = 16;; at += 16) {
    if (const uint32_t marks = marksAt(at); marks != 0) return at + lowestMark(marks);
  }
#else
  using namespace byteScan;
  if constexpr (wordWise) {
    for (std::size_t at = 0;; at += 8) {
      if (const uint64_t marks = below<bound>(first + at)) return at + firstMarked(marks);
    }
  }
  std::size_t at = 0;
  while (first[at] >= bound) ++at;
  return at;
#endif
}

/// Whether every byte from first on, up to last, is bound or above.
template <uint8_t bound>
inline bool allBytesAtOrAbove(const uint8_t* first, const uint8_t* last) {
  using namespace byteScan;
  const auto count = static_cast<std::size_t>(last - first);
  if (count >= 16) {
    // Sixteen bytes a round, each test kept apart until the end: written so,
    // the compiler takes the rounds as vector operations. The last round
    // overlaps the one before it.
    uint8_t marks[16] = {};
    auto mark = [&marks](const uint8_t* at) {
      for (int k = 0; k < 16; ++k) marks[k] |= at[k] < bound;
    };
    for (std::size_t at = 0; at + 16 < count; at += 16) mark(first + at);
    mark(last - 16);
    uint64_t low;
    uint64_t high;
    std::memcpy(&low, marks, sizeof low);
    std::memcpy(&high, marks + 8, sizeof high);
    return (low | high) == 0;
  }
  if constexpr (wordWise) {
    if (count >= 8)
      return ((belowUnmasked<bound>(first) | belowUnmasked<bound>(last - 8)) & highBits) == 0;
  }
  for (const uint8_t* at = first; at < last; ++at) {
    if (*at < bound) return false;
  }
  return true;
}

/// Copies count bytes from from to to (apart from each other) and tells
/// whether the byte was among them: one pass where a copy and a search
/// would make two.
template <uint8_t byte>
[[gnu::always_inline]] inline bool copyFindingByte(uint8_t* to, const uint8_t* from,
                                                   std::size_t count) {
  using namespace byteScan;
#if defined(SRCPAGE_VECTOR_SCANS)
  if (count >= 16) {
    // Sixteen bytes a round, their matches gathered until the end; the last
    // round overlaps the one before it.
    const __m128i sought = _mm_set1_epi8(static_cast<char>(byte));
    __m128i found = _mm_setzero_si128();
    auto move = [&found, sought, to, from](std::size_t at) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), chunk);
      found = _mm_or_si128(found, _mm_cmpeq_epi8(chunk, sought));
    };
    // At least one round, so that the loop needs no test before it: with
    // count 16 the last round only repeats it.
    const std::size_t last = count - 16;
    std::size_t at = 0;
    do {
      move(at);
      at += 16;
    } while (at < last);
    move(last);
    return _mm_movemask_epi8(found) != 0;
  }
#else
  if (count >= 16) {
    // Sixteen bytes a round, kept apart until the end, so that the compiler
    // takes each round as vector operations; the last one overlaps the one
    // before it.
    uint8_t marks[16] = {};
    auto move = [&marks, to, from](std::size_t at) {
      uint8_t chunk[16];
      std::memcpy(chunk, from + at, sizeof chunk);
      std::memcpy(to + at, chunk, sizeof chunk);
      for (int k = 0; k < 16; ++k) marks[k] |= chunk[k] == byte;
    };
    for (std::size_t at = 0; at + 16 < count; at += 16) move(at);
    move(count - 16);
    uint64_t low;
    uint64_t high;
    std::memcpy(&low, marks, sizeof low);
    std::memcpy(&high, marks + 8, sizeof high);
    return (low | high) != 0;
  }
#endif
  if constexpr (wordWise) {
    if (count >= 8) {
      // Two words that overlap; a word holds the byte where its xor holds a zero.
      uint64_t head;
      uint64_t tail;
      std::memcpy(&head, from, sizeof head);
      std::memcpy(&tail, from + count - 8, sizeof tail);
      std::memcpy(to, &head, sizeof head);
      std::memcpy(to + count - 8, &tail, sizeof tail);
#if defined(SRCPAGE_VECTOR_SCANS)
      // Both words tested as one vector: fewer registers for the caller to save.
      const __m128i words = _mm_set_epi64x(static_cast<int64_t>(tail), static_cast<int64_t>(head));
      const __m128i same = _mm_cmpeq_epi8(words, _mm_set1_epi8(static_cast<char>(byte)));
      return _mm_movemask_epi8(same) != 0;
#else
      const uint64_t x = head ^ (ones * byte);
      const uint64_t y = tail ^ (ones * byte);
      return ((((x - ones) & ~x) | ((y - ones) & ~y)) & highBits) != 0;
#endif
    }
    if (count >= 4) {
      // The same with two half words, tested as one word.
      uint32_t head;
      uint32_t tail;
      std::memcpy(&head, from, sizeof head);
      std::memcpy(&tail, from + count - 4, sizeof tail);
      std::memcpy(to, &head, sizeof head);
      std::memcpy(to + count - 4, &tail, sizeof tail);
      const uint64_t x = (head | uint64_t{tail} << 32) ^ (ones * byte);
      return ((x - ones) & ~x & highBits) != 0;
    }
  }
  bool found = false;
  for (std::size_t at = 0; at < count; ++at) {
    to[at] = from[at];
    found |= from[at] == byte;
  }
  return found;
}

}  // namespace srcpage::rules
