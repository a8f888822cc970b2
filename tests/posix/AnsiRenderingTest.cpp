// The terminal's bytes for cells, colours, cursor moves and the restore, checked byte for byte.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "posix/AnsiRendering.h"
#include "rules/CodePage437.h"

namespace srcpage::posix {
namespace {

using platform::Cell;

// Shows control bytes readably in failure messages.
std::string visible(const std::string& bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c == 033) {
      shown += "\\e";
    } else if (c < 32) {
      shown += "\\x" + std::to_string(c);
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

std::string glyph(uint8_t byte) {
  std::string bytes;
  rules::appendGlyphUtf8(bytes, byte);
  return bytes;
}

TEST(TerminalColours, AttributeToSgr) {
  const std::pair<uint8_t, const char*> cases[] = {
      // attribute, SGR: PC blue/red bits swapped, intensity bright, bit 7 blink
      {0x07, "\033[0;37;40m"},   {0x17, "\033[0;37;44m"}, {0x01, "\033[0;34;40m"},
      {0x04, "\033[0;31;40m"},   {0x0E, "\033[0;93;40m"}, {0x09, "\033[0;94;40m"},
      {0x4F, "\033[0;97;41m"},   {0x60, "\033[0;30;43m"}, {0x97, "\033[0;5;37;44m"},
      {0xFF, "\033[0;5;97;47m"}, {0x08, "\033[0;90;40m"}, {0x30, "\033[0;30;46m"},
  };
  for (auto [attribute, sgr] : cases) {
    SCOPED_TRACE(int{attribute});
    EXPECT_EQ(visible(colourSequence(attribute)), visible(sgr));
    char fixed[maxColourSequence];
    EXPECT_EQ(visible(std::string(fixed, putColourSequence(fixed, attribute))), visible(sgr));
  }
}

// A run of cells drawn on a screen of 10 columns from a known pen: the bytes,
// and what the pen knows afterwards.
TEST(TerminalCells, RunsMoveOnlyWhereNeededAndChangeColourOnlyWhereItDiffers) {
  using At = std::optional<std::pair<int, int>>;
  const std::string grey = "\033[0;37;40m";
  const std::string yellowOnBlue = "\033[0;93;44m";
  struct Case {
    const char* name;
    TerminalPen pen;
    std::pair<int, int> from;  // row, column
    std::vector<Cell> cells;
    std::string expected;
    At cursorAfter;
  };
  // clang-format off
  const Case cases[] = {
      {"unknown pen: a move and the colours first", {}, {2, 3},
       {{'a', 7}, {'b', 7}, {'c', 0x1E}}, "\033[2;3H" + grey + "ab" + yellowOnBlue + "c",
       At{{2, 6}}},
      {"pen already there in those colours", {At{{2, 3}}, 7}, {2, 3},
       {{'a', 7}, {'b', 7}}, "ab", At{{2, 5}}},
      {"pen elsewhere: moved, colours kept", {At{{1, 1}}, 7}, {4, 9},
       {{'y', 7}}, "\033[4;9Hy", At{{4, 10}}},
      {"up to the last column: the cursor waits to wrap", {At{{1, 9}}, 7}, {1, 9},
       {{'y', 7}, {'z', 7}}, "yz", std::nullopt},
      {"control and high bytes are glyphs", {At{{1, 1}}, 7}, {1, 1},
       {{27, 7}, {0, 7}, {'\n', 7}, {127, 7}, {200, 7}, {'a', 7}},
       glyph(27) + glyph(0) + glyph('\n') + glyph(127) + glyph(200) + "a", At{{1, 7}}},
      {"a colour change inside glyphs", {At{{1, 1}}, 7}, {1, 1},
       {{0xDB, 7}, {0xDB, 0x1E}, {' ', 0x1E}}, glyph(0xDB) + yellowOnBlue + glyph(0xDB) + " ",
       At{{1, 4}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalPen pen = c.pen;
    std::string out;
    appendCells(out, pen, c.from.first, c.from.second, c.cells, 10);
    EXPECT_EQ(visible(out), visible(c.expected));
    EXPECT_EQ(pen.cursor, c.cursorAfter);
    EXPECT_EQ(pen.attribute, c.cells.back().attribute);
  }
  // Longer than a screen row can be: the ASCII still goes in one colour, and
  // the colour changes for the cell after it.
  std::vector<Cell> wide(256, Cell{'x', 7});
  wide.push_back({'y', 0x1E});
  TerminalPen pen{std::pair{1, 1}, 7};
  std::string out;
  appendCells(out, pen, 1, 1, wide, 300);
  EXPECT_EQ(visible(out), visible(std::string(256, 'x') + yellowOnBlue + "y"));
}

TEST(TerminalCells, ScrollRegionLineFeedAtItsFootThenTheWholeScreenAgain) {
  TerminalPen pen{std::pair{1, 1}, 0x17};
  std::string out;
  appendRegionScroll(out, pen, 2, 24, 25);
  EXPECT_EQ(visible(out), visible("\033[2;24r\033[24;1H\n\033[1;25r"));
  EXPECT_EQ(pen.cursor, (std::pair{1, 1})) << "resetting the region homes the cursor";
  EXPECT_EQ(pen.attribute, 0x17);
}

TEST(TerminalCursor, MovesAndThePreparedRestoreBytes) {
  char bytes[maxRestoreBytes];
  // Cancel, colours off, the whole screen's region, the cursor back, shown.
  EXPECT_EQ(visible(std::string(bytes, putRestoreBytes(bytes, 25, 3, 7))),
            visible("\x18\033[0m\033[1;25r\033[3;7H\033[?25h"));
  EXPECT_EQ(visible(std::string(bytes, putRestoreBytes(bytes, 255, 255, 255))),
            visible("\x18\033[0m\033[1;255r\033[255;255H\033[?25h"));
  EXPECT_EQ(std::string(bytes, putCursorMove(bytes, 10, 1)), "\033[10;1H");

  TerminalPen pen{std::pair{3, 4}, std::nullopt};
  std::string out;
  appendCursorMove(out, pen, 3, 4);
  EXPECT_EQ(out, "") << "the pen is there already";
  appendCursorMove(out, pen, 12, 80);
  EXPECT_EQ(visible(out), visible("\033[12;80H"));
  EXPECT_EQ(pen.cursor, (std::pair{12, 80}));
}

}  // namespace
}  // namespace srcpage::posix
