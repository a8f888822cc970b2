#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rules/ByteScan.h"
#include "rules/ShortCopy.h"

namespace srcpage::rules {
namespace {

#if defined(SRCPAGE_VECTOR_SCANS)
constexpr const char* ways = "vector";
#else
constexpr const char* ways = "plain";
#endif
// The plain ways' binary names its tests apart.
#if defined(SRCPAGE_SCALAR_SCANS)
#define ByteScan PlainByteScan
#endif

TEST(ByteScan, TheWaysBuiltAreTheOnesAsked) {
#if defined(SRCPAGE_SCALAR_SCANS)
  EXPECT_STREQ(ways, "plain");
#else
  EXPECT_STREQ(ways, "vector");
#endif
}

// Every length up to a few rounds of the scans, with the stop at every place,
// against the plain byte-by-byte answer; bytes of 128 and above must pass.
TEST(ByteScan, AgreesWithAPlainLoopAtEveryLengthAndPlace) {
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t stop = 0; stop <= length; ++stop) {
      for (uint8_t below : {uint8_t{0}, uint8_t{13}, uint8_t{26}, uint8_t{31}}) {
        SCOPED_TRACE(testing::Message() << length << " bytes, " << int{below} << " at " << stop);
        std::vector<uint8_t> bytes(length + 16,
                                   below);  // room after the end, as the scans may read
        for (std::size_t i = 0; i < length; ++i) bytes[i] = i % 3 == 0 ? 0xC4 : 'a' + i % 26;
        if (stop < length) bytes[stop] = below;
        const uint8_t* first = bytes.data();
        const uint8_t* last = first + length;

        std::size_t plain32 = 0;
        while (plain32 < length && first[plain32] >= 32) ++plain32;
        EXPECT_EQ(leadingBytesAtOrAbove<32>(first, last), plain32);
        EXPECT_EQ(allBytesAtOrAbove<32>(first, last), plain32 == length);

        // The copies take exactly the bytes given, and the search finds the
        // byte wherever it lies.
        std::vector<uint8_t> copy(length + 2, 0x55);
        EXPECT_EQ(copyFindingByte<13>(copy.data() + 1, first, length),
                  std::find(first, last, uint8_t{13}) != last);
        EXPECT_EQ(std::vector<uint8_t>(copy.begin() + 1, copy.end() - 1),
                  std::vector<uint8_t>(first, last));
        EXPECT_EQ(copy.front(), 0x55);
        EXPECT_EQ(copy.back(), 0x55);
        std::vector<uint8_t> shortCopy(length + 2, 0x55);
        copyShort(shortCopy.data() + 1, first, length);
        EXPECT_EQ(shortCopy, [&] {
          std::vector<uint8_t> expected(length + 2, 0x55);
          std::copy(first, last, expected.begin() + 1);
          return expected;
        }());

        // The search without an end needs a stop: the bytes after the end are one.
        if (below < 27) {
          std::size_t plain27 = 0;
          while (first[plain27] >= 27) ++plain27;
          EXPECT_EQ(bytesBeforeFirstBelow<27>(first), plain27);
        }
      }
    }
  }
}

// The short copy takes exactly the bytes given, and nothing beside them, at
// every length of a listing line and past it: the overlapping words at the
// end and the rounds before them.
TEST(ByteScan, TheShortCopyTakesExactlyItsBytesAtEveryLength) {
  for (std::size_t length = 0; length <= 140; ++length) {
    SCOPED_TRACE(testing::Message() << length << " bytes");
    std::vector<uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(1 + i % 251);
    std::vector<uint8_t> copy(length + 2, 0x55);
    copyShort(copy.data() + 1, bytes.data(), length);
    EXPECT_EQ(std::vector<uint8_t>(copy.begin() + 1, copy.end() - 1), bytes);
    EXPECT_EQ(copy.front(), 0x55);
    EXPECT_EQ(copy.back(), 0x55);
  }
}

// The sixteen-byte copy marks every byte below the bound as a signed byte,
// whatever its place: the low bytes, 13, and each of 128 and above.
TEST(ByteScan, TheSignedMarksOfSixteenBytesAtEveryPlace) {
  for (std::size_t place = 0; place < 16; ++place) {
    for (int value : {0, 9, 13, 14, 127, 128, 200, 255}) {
      SCOPED_TRACE(testing::Message() << value << " at " << place);
      std::vector<uint8_t> bytes(16, 'a');
      bytes[place] = static_cast<uint8_t>(value);
      bytes[(place + 7) % 16] = 14;  // the bound itself passes
      std::vector<uint8_t> copy(18, 0x55);
      const uint32_t marks = copySixteenMarkingSignedBelow<14>(copy.data() + 1, bytes.data());
      EXPECT_EQ(marks, value < 14 || value >= 128 ? 1u << place : 0u);
      EXPECT_EQ(std::vector<uint8_t>(copy.begin() + 1, copy.end() - 1), bytes);
      EXPECT_EQ(copy.front(), 0x55);
      EXPECT_EQ(copy.back(), 0x55);
    }
  }
}

// The count in the marks' own register: its place for every lowest bit,
// whatever bits above it are set, and no bit of the upper half of a word.
TEST(ByteScan, TheLowestMarkIsTheLowestBitSet) {
  for (uint32_t place = 0; place < 32; ++place) {
    for (const uint32_t above : {0u, 0xFFFFFFFFu, 0x80000000u, 0x55555555u}) {
      const uint32_t marks = 1u << place | static_cast<uint32_t>(uint64_t{above} << place << 1);
      EXPECT_EQ(lowestMark(marks), place) << std::hex << marks;
    }
  }
}

}  // namespace
}  // namespace srcpage::rules
