/*
 * Drives the console through the fixture's calls and checks the result on two sides: the state
 * `consoleScreen()` reports, and what reached the fake display or the fake standard output.
 * `start(false)` runs against the display and `start(true)` against redirected output, where text
 * becomes bytes and only the column is tracked. Most tests walk a table and bring the screen back
 * to a known state for each row, so cases don't depend on one another. Rows and columns count from
 * 1, while `column()` counts the cells already used on the line.
 */
#include <string>

#include "OutputFixture.h"

namespace srcpage::output {
namespace {

using std::string;
namespace code = failure::errorCode;
constexpr auto cont = ItemEnding::continueLine;
constexpr auto end = ItemEnding::endLine;

string xs(int n) { return string(static_cast<std::size_t>(n), 'x'); }

class Screen : public OutputTest {
 protected:
  // A cursor position, counted from 1. The column may be one past the width: {3, 81} on 80 columns
  // means row 3 is full and the wrap to row 4 is still pending.
  struct Position {
    int row;
    int column;
    friend bool operator==(const Position&, const Position&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Position& p) {
      return out << "(" << p.row << ", " << p.column << ")";
    }
  };
  Position cursor() const { return {consoleScreen().cursorRow(), consoleScreen().cursorColumn()}; }
  /// Marks every row with its own letter, row 1 'A'.
  void markRows() {
    for (int row = 1; row <= 25; ++row) {
      // Row 24 gets 'X' and row 25 'Y', so after one scroll row 1 must show 'B'. Attribute 7 sets
      // these cells apart from those written later in other colours.
      fake.screen.fillRows(row, row, {static_cast<uint8_t>('A' + row - 1), 7});
    }
  }
  string row(int r) const { return fake.screen.rowText(r); }
};

TEST_F(Screen, StartsFromTheDisplay) {
  fake.screen = platform::MemoryDisplay(40, 12, 10, 5);
  // The display has to be in place before this call, because the screen takes its size, cursor and
  // attribute from it.
  start(false);
  EXPECT_EQ(consoleScreen().width(), 40);
  EXPECT_EQ(consoleScreen().rows(), 12);
  // Cursor column 5 has four cells to its left, hence 4.
  EXPECT_EQ(consoleScreen().column(), 4);
  EXPECT_EQ(cursor(), (Position{10, 5}));
  EXPECT_EQ(consoleScreen().attribute(), 7);
}

TEST_F(Screen, ItemsFitOrStartANewRow) {
  // After "Setting up to list " printed from column 20, the next item starts at column 39.
  struct Case {
    int length;
    Position start;  // where the item's first byte lands
    Position after;
  };
  // The item has columns 39 to 80, 42 cells. 43 cells no longer fit and start row 4, ending before
  // column 44. 300 cells fill rows 4 to 6 with 240 and leave 60 on row 7, so the cursor is at
  // column 61.
  const Case cases[] = {
      {42, {3, 39}, {3, 81}},  // ends in column 80: a wrap is pending
      {43, {4, 1}, {4, 44}},
      {0, {3, 39}, {3, 39}},
      {300, {4, 1}, {7, 61}},  // longer than a row: wraps as it is written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // A fresh display removes the previous case's text, which could otherwise satisfy or spoil the
    // cell checks below.
    fake.screen = platform::MemoryDisplay(80, 25);
    start(false);
    placeCursor(3, 20);
    printText("Setting up to list ", cont);
    EXPECT_EQ(consoleScreen().column(), 38);
    printText(string(static_cast<std::size_t>(c.length), 'n'), cont);
    endStatement();
    EXPECT_EQ(cursor(), c.after);
    // An empty item writes no cell, so only its cursor can be checked.
    if (c.length > 0) {
      EXPECT_EQ(fake.screen.cell(c.start.row, c.start.column).character, 'n');
      // Nothing of the item is left behind on row 3 when it moved on.
      EXPECT_EQ(fake.screen.cell(3, 39).character, c.start.row == 3 ? 'n' : ' ');
    }
  }
}

// Room must be measured in cells after conversion, not in UTF-8 bytes. The last two cases separate
// the two: counting bytes would move the 63-byte item to row 4 and keep the 18-byte one on row 3.
TEST_F(Screen, AUtf8ItemTakesTheCellsOfItsCodePage437Text) {
  const auto times = [](int count, const string& text) {
    string result;
    for (int i = 0; i < count; ++i) result += text;
    return result;
  };
  struct Case {
    string utf8;
    string cells;
    Position start;  // after "Setting up to list " from column 20 of row 3
  };
  const Case cases[] = {
      {"\u00C9t\u00E9 2024 \u2014 notes", "\x90t\x82 2024 -- notes", {3, 39}},
      {times(21, "\u2014"), string(42, '-'), {3, 39}},  // 63 bytes in 42 cells: fits
      {times(9, "\u00BE"), times(9, " 3/4 "), {4, 1}},  // 18 bytes in 45 cells: does not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    fake.screen = platform::MemoryDisplay(80, 25);
    start(false);
    placeCursor(3, 20);
    printText("Setting up to list ", cont);
    printText(c.utf8, cont);
    endStatement();
    // Columns count from 1 and `substr` from 0, hence the minus 1.
    EXPECT_EQ(row(c.start.row).substr(static_cast<std::size_t>(c.start.column - 1), c.cells.size()),
              c.cells);
    EXPECT_EQ(cursor(), (Position{c.start.row, c.start.column + static_cast<int>(c.cells.size())}));
  }
}

TEST_F(Screen, PendingWrapIsUsedByTheNextByteOrLineEnd) {
  placeCursor(5, 1);
  // The 80th byte leaves the cursor at column 81. The line end uses up that pending wrap and gives
  // {6, 1}; wrapping first and then ending the line would give row 7.
  printText(xs(80), end);  // exactly one row, then the line end: one row down only
  EXPECT_EQ(cursor(), (Position{6, 1}));
  EXPECT_EQ(row(6), string(80, ' '));

  placeCursor(8, 80);
  printText("a", cont);
  EXPECT_EQ(consoleScreen().column(), 80);
  printText("", cont);  // an empty item fits even now
  EXPECT_EQ(cursor(), (Position{8, 81}));
  // This byte makes the pending wrap happen: it lands at {9, 1} and the cursor follows to column
  // 2.
  printText("b", cont);
  endStatement();
  EXPECT_EQ(cursor(), (Position{9, 2}));
  EXPECT_EQ(fake.screen.cell(9, 1).character, 'b');

  // A column move while a wrap is pending goes to the next row.
  placeCursor(11, 80);
  printText("c", cont);
  moveToColumn(3);
  printText("", cont);
  endStatement();
  EXPECT_EQ(cursor(), (Position{12, 3}));
}

// Rows 1 to 24 scroll and row 25 keeps its place. Each case causes exactly one scroll, so row 1
// always ends up with row 2's letter.
TEST_F(Screen, ScrollsOnlyTheView) {
  const string blankRow(80, ' ');
  const string zs = string(80, 'z');
  struct Case {
    int fromRow;
    string text;  // printed with a line end when empty
    string row23, row24, row25;
  };
  // 81 z's from row 24 fill it, scroll it up to row 23 and put the last z on row 24. From row 25
  // the first 80 stay there, and the wrap scrolls the rows above and continues on row 24.
  const Case cases[] = {
      {24, "", string(80, 'X'), blankRow, string(80, 'Y')},
      {25, "", string(80, 'X'), blankRow, string(80, 'Y')},  // row 25 is taken as row 24
      {24, zs + "z", zs, "z" + blankRow.substr(1), string(80, 'Y')},
      {25, zs + "z", string(80, 'X'), "z" + blankRow.substr(1), zs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.fromRow << ", text of " << c.text.size());
    start(false);
    markRows();
    // Set after the rows are marked, so that 0x17 shows which cells were written or scrolled in
    // since.
    setColor(7, 1);
    placeCursor(static_cast<int16_t>(c.fromRow), 1);
    printText(c.text, c.text.empty() ? end : cont);
    endStatement();
    EXPECT_EQ(cursor(), (Position{24, c.text.empty() ? 1 : 2}));
    EXPECT_EQ(row(1), string(80, 'B'));
    EXPECT_EQ(row(23), c.row23);
    EXPECT_EQ(row(24), c.row24);
    EXPECT_EQ(row(25), c.row25);
    EXPECT_EQ(fake.screen.cell(24, 80).attribute, 0x17);  // scrolled in with the current colours
    // Row 25 has the new colours only where the z's were written on it; otherwise it keeps the 7
    // of its marking.
    EXPECT_EQ(fake.screen.cell(25, 80).attribute, c.row25 == zs ? 0x17 : 7);
  }
}

TEST_F(Screen, ControlBytes) {
  struct Case {
    Position from;
    uint8_t byte;
    Position to;
    char shown;  // what the cell at `from` holds afterwards
  };
  // A '.' in the last field means the byte left the cell alone, a blank that a tab wrote over it.
  // Tabs go to columns 9, 17 and so on, and from column 80 only to the pending wrap at 81. Bytes
  // 28 to 31 move right, left, up and down: sideways moves cross row ends, but none leaves rows 1
  // to 24 or moves off row 25.
  const Case cases[] = {
      {{5, 10}, 0, {5, 11}, '\0'},  // displayed as its glyph
      {{5, 10}, 6, {5, 11}, '\x06'},  {{5, 10}, 8, {5, 11}, '\x08'}, {{5, 10}, 14, {5, 11}, '\x0e'},
      {{5, 10}, 27, {5, 11}, '\x1b'}, {{5, 10}, 7, {5, 10}, '.'},    {{5, 1}, 9, {5, 9}, ' '},
      {{5, 8}, 9, {5, 9}, ' '},       {{5, 9}, 9, {5, 17}, ' '},     {{5, 80}, 9, {5, 81}, ' '},
      {{5, 10}, 10, {6, 1}, '.'},     {{5, 10}, 13, {6, 1}, '.'},    {{5, 10}, 11, {1, 1}, '.'},
      {{5, 10}, 28, {5, 11}, '.'},    {{5, 80}, 28, {6, 1}, '.'},    {{24, 80}, 28, {24, 80}, '.'},
      {{25, 80}, 28, {25, 80}, '.'},  {{5, 10}, 29, {5, 9}, '.'},    {{5, 1}, 29, {4, 80}, '.'},
      {{1, 1}, 29, {1, 1}, '.'},      {{25, 1}, 29, {25, 1}, '.'},   {{5, 10}, 30, {4, 10}, '.'},
      {{1, 10}, 30, {1, 10}, '.'},    {{25, 10}, 30, {25, 10}, '.'}, {{5, 10}, 31, {6, 10}, '.'},
      {{24, 10}, 31, {24, 10}, '.'},  {{25, 10}, 31, {25, 10}, '.'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte " << int(c.byte) << " at " << c.from);
    fake.screen = platform::MemoryDisplay(80, 25);
    fake.screen.fillRows(1, 25, {'.', 7});
    start(false);
    placeCursor(static_cast<int16_t>(c.from.row), static_cast<int16_t>(c.from.column));
    const int beeps = fake.screen.beeps;
    // Built from a count and a character, so that byte 0 is kept as a one-byte item.
    printText(string(1, static_cast<char>(c.byte)), cont);
    endStatement();
    EXPECT_EQ(cursor(), c.to);
    EXPECT_EQ(fake.screen.cell(c.from.row, c.from.column).character, static_cast<uint8_t>(c.shown));
    EXPECT_EQ(fake.screen.beeps - beeps, c.byte == 7 ? 1 : 0);
  }
}

TEST_F(Screen, FormFeedClearsAndTabWrapsWhenNeeded) {
  fake.screen.fillRows(1, 25, {'.', 7});
  setColor(2, 4);
  placeCursor(7, 7);
  // The literal is split because a hex escape takes every hex digit after it: "\x0ccd" would be
  // one escape, not a form feed and "cd".
  printText(
      "ab\x0c"
      "cd",
      cont);
  endStatement();
  EXPECT_EQ(row(1), "cd" + string(78, ' '));
  EXPECT_EQ(row(7), string(80, ' '));
  EXPECT_EQ(row(25), string(80, ' '));
  // Background 4 and foreground 2 give 0x42. The clear covers row 25 too, although that row
  // doesn't scroll.
  EXPECT_EQ(fake.screen.cell(25, 1).attribute, 0x42);

  // A tab at a pending wrap starts the next row and fills to column 9.
  placeCursor(3, 1);
  printText(xs(80) + "\tf", cont);
  endStatement();
  EXPECT_EQ(row(3), xs(80));
  EXPECT_EQ(row(4).substr(0, 10), "        f ");
}

TEST_F(Screen, NarrowAndShortScreensStillEnd) {
  struct Case {
    int columns, rows;
    string text;
    Position after;
  };
  // In the third case the tab reaches column 9, "ab" fills columns 9 and 10, and the second tab
  // wraps and stops at column 9 of row 2. In the last, only row 1 of the two scrolls, so "abc" and
  // "def" scroll away and "g" leaves the cursor at {1, 2}.
  const Case cases[] = {
      {1, 1, "\t\t", {1, 2}},  // every byte scrolls the one-row view
      {5, 3, "ab\t", {1, 6}},  // a tab stops at the row's end
      {10, 3, "\tab\t", {2, 9}},
      {3, 2, "abcdefg", {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows);
    fake.screen = platform::MemoryDisplay(c.columns, c.rows);
    start(false);
    printText(c.text, cont);
    endStatement();
    EXPECT_EQ(cursor(), c.after);
  }
}

TEST_F(Screen, Colours) {
  struct Case {
    std::optional<int16_t> foreground, background;
    std::optional<uint8_t> attribute;  // none: error 5, the attribute stays 0x17
  };
  const std::optional<int16_t> none;
  // The low four bits of the foreground are kept, 16 and up sets bit 7, and the background counts
  // modulo 8. So 23 on 1 is 0x80 + 0x10 + 7 = 151, and 15 on 9 is 0x1f. A missing value keeps its
  // part of 0x17, but at least one must be given. 256 must fail rather than be cut to a byte and
  // pass as 0.
  const Case cases[] = {
      {7, 1, 0x17},     {23, 1, 151},     {15, 9, 0x1f},  {31, 15, 0xff}, {0, 0, 0x00},
      {2, none, 0x12},  {none, 2, 0x27},  {16, 0, 0x80},  {32, 1, none},  {7, 16, none},
      {-1, 1, none},    {7, -1, none},    {256, 1, none}, {7, 256, none}, {none, none, none},
      {none, 16, none}, {32, none, none},
  };
  for (const Case& c : cases) {
    // -99 stands for a missing value in failure messages; no case uses it as a number.
    SCOPED_TRACE(testing::Message()
                 << c.foreground.value_or(-99) << " on " << c.background.value_or(-99));
    setColor(7, 1);
    auto error = errorOf([&] { setColor(c.foreground, c.background); });
    EXPECT_EQ(error,
              c.attribute ? std::nullopt : std::optional<uint16_t>(code::illegalFunctionCall));
    EXPECT_EQ(consoleScreen().attribute(), c.attribute.value_or(0x17));
    EXPECT_EQ(fake.screen.cursorAttribute, consoleScreen().attribute());
  }
}

TEST_F(Screen, ColoursApplyToWhatComesAfter) {
  setColor(7, 1);
  clearScreen();
  EXPECT_EQ(fake.screen.cell(1, 1), (platform::Cell{' ', 0x17}));
  EXPECT_EQ(fake.screen.cell(25, 80), (platform::Cell{' ', 0x17}));
  EXPECT_EQ(cursor(), (Position{1, 1}));
  printText("a", cont);
  // Without a background the 1 stays, giving 0x1e for what follows; the 'a' already written keeps
  // 0x17.
  setColor(14, std::nullopt);
  printText("b", cont);
  endStatement();
  EXPECT_EQ(fake.screen.cell(1, 1), (platform::Cell{'a', 0x17}));
  EXPECT_EQ(fake.screen.cell(1, 2), (platform::Cell{'b', 0x1e}));
}

TEST_F(Screen, CursorPlacement) {
  struct Case {
    std::optional<int16_t> row, column;
    std::optional<Position> to;  // none: error 5, the cursor stays at (25, 7)
  };
  const std::optional<int16_t> none;
  // A missing row or column comes from the cursor at (25, 7). Row 25 can be addressed although it
  // doesn't scroll. Column 300 must be refused as it is: cut to a byte it would be 44, a valid
  // column.
  const Case cases[] = {
      {25, 20, Position{25, 20}},   {1, 1, Position{1, 1}},    {24, 80, Position{24, 80}},
      {none, 20, Position{25, 20}}, {3, none, Position{3, 7}}, {none, none, Position{25, 7}},
      {26, 20, std::nullopt},       {0, 20, std::nullopt},     {5, 0, std::nullopt},
      {5, 81, std::nullopt},        {-1, 20, std::nullopt},    {5, -1, std::nullopt},
      {256, 20, std::nullopt},      {5, 300, std::nullopt},    {0, none, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row.value_or(-99) << ", " << c.column.value_or(-99));
    placeCursor(25, 7);
    auto error = errorOf([&] { placeCursor(c.row, c.column); });
    EXPECT_EQ(error, c.to ? std::nullopt : std::optional<uint16_t>(code::illegalFunctionCall));
    EXPECT_EQ(cursor(), c.to.value_or(Position{25, 7}));
    EXPECT_EQ(fake.screen.cursorRow, cursor().row);
    EXPECT_EQ(fake.screen.cursorColumn, cursor().column);
  }
}

TEST_F(Screen, DisplayFollowsOncePerItem) {
  const int flushes = fake.screen.flushes;
  placeCursor(2, 75);
  printText("abcdefgh", cont);  // does not fit: starts row 3
  // The cursor placement and the item make two flushes together; the item's move to row 3 adds
  // none. Below, a line end likewise shares its item's flush.
  EXPECT_EQ(fake.screen.flushes - flushes, 2);
  EXPECT_EQ(fake.screen.cursorRow, 3);
  EXPECT_EQ(fake.screen.cursorColumn, 9);
  printText("ij", end);
  EXPECT_EQ(fake.screen.flushes - flushes, 3);
  EXPECT_EQ(fake.screen.cursorRow, 4);
  EXPECT_EQ(fake.screen.cursorColumn, 1);

  placeCursor(9, 79);
  printText("kl", cont);  // a pending wrap shows the cursor on column 80
  endStatement();
  EXPECT_EQ(fake.screen.cursorColumn, 80);

  const int before = fake.screen.flushes;
  printerLine("m");  // the printer leaves the display alone
  EXPECT_EQ(fake.screen.flushes, before);
  restoreScreen();
  EXPECT_TRUE(fake.screen.restored);
}

using Redirected = OutputTest;

TEST_F(Redirected, BytesGoToStandardOutput) {
  struct Case {
    string text;
    string written;
    int column;
  };
  // CR and LF are each written as CR LF, so a CR LF pair becomes two line ends. Bytes 11 and 12 go
  // out unchanged but set the column back to 0. A tab also stays a tab and takes the column to the
  // next multiple of 8: "abc\tx" counts 3, 8, 9. Other control bytes count one column each.
  const Case cases[] = {
      {"ab", "ab", 2},
      {"a\rb", "a\r\nb", 1},
      {"a\nb", "a\r\nb", 1},
      {"a\r\nb", "a\r\n\r\nb", 1},
      {"ab\x0b"
       "c",
       "ab\x0b"
       "c",
       1},
      {"ab\x0c"
       "cd",
       "ab\x0c"
       "cd",
       2},
      {"\t", "\t", 8},
      {"abc\tx", "abc\tx", 9},
      {"abcdefgh\t", "abcdefgh\t", 16},
      {"\x07\x1b\x08", "\x07\x1b\x08", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    start(true);
    fake.standardOutput.clear();
    printText(c.text, cont);
    endStatement();
    EXPECT_EQ(fake.standardOutput, c.written);
    EXPECT_EQ(consoleScreen().column(), c.column);
  }
  EXPECT_EQ(fake.screen.rowText(1), string(80, ' '));
  // The byte 7 in the last case went to standard output and must not sound on the display as well.
  EXPECT_EQ(fake.screen.beeps, 0);
}

TEST_F(Redirected, ColumnGovernsMovesAndRoom) {
  start(true);
  printText("a\tb", cont);
  // "a\tb" leaves the column at 9. Column 12 needs 11 before it, so two blanks are written.
  moveToColumn(12);
  printText("", cont);
  printText("c", end);
  EXPECT_EQ(fake.standardOutput, "a\tb  c\r\n");

  fake.standardOutput.clear();
  printText(xs(79), cont);
  printText("yy", cont);  // does not fit: a line end first
  moveToColumn(1);        // left of the column: a line end
  // The move left has already ended the line after "yy", so this line end adds an empty line.
  printText("", end);
  EXPECT_EQ(fake.standardOutput, xs(79) + "\r\nyy\r\n\r\n");

  // Colours, clearing and the cursor still act on the display.
  setColor(7, 1);
  clearScreen();
  placeCursor(5, 5);
  EXPECT_EQ(fake.screen.cell(25, 80).attribute, 0x17);
  EXPECT_EQ(fake.screen.cursorRow, 5);
}

TEST_F(Redirected, ItemsAreTheChannelsOwnStepsInOneWrite) {
  // Each item after a leading text, as a statement's steps on the channel
  // (room, bytes, line end) write it, and as printText writes it at once.
  struct Case {
    string before;
    string text;
    ItemEnding ending;
  };
  const Case cases[] = {
      {"", "Processing page", cont},
      {"Processing page", " 12 ", end},
      {"", "", end},
      {"", "", cont},
      {xs(79), "yy", cont},
      {xs(79), "y", end},
      {xs(78), "yy", end},
      {xs(80), "", end},
      {xs(81), "y", cont},
      {"ab", "c\td", end},
      {"ab", "c\rd", cont},
      {"", xs(126), end},
      {"", xs(127), end},
      {"", xs(300), end},
      {"a\t",
       "\x0b"
       "b",
       end},
      {"", "\x0e\x7f\xc4", end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before.size() << " before " << c.text.size());
    start(true);
    fake.standardOutput.clear();
    printText(c.before, cont);
    printText(c.text, c.ending);
    if (c.ending == cont) endStatement();
    // Copied now, because the second run below starts again and clears the same output.
    const string written = fake.standardOutput;
    const int column = consoleScreen().column();

    start(true);
    fake.standardOutput.clear();
    ConsoleScreen& screen = consoleScreen();
    // Room is made before each text, since that step may write a line end, which has to come ahead
    // of the item's bytes.
    screen.makeRoom(c.before.size());
    screen.writeText(c.before);
    screen.makeRoom(c.text.size());
    screen.writeText(c.text);
    if (c.ending == end) screen.lineEnd();
    EXPECT_EQ(written, fake.standardOutput);
    EXPECT_EQ(column, screen.column());
  }
}

TEST_F(Redirected, WriteFailureIsReported) {
  // Refuses bytes for standard output only; other handles still reach the fake.
  struct RefusingOutput : platform::FakePlatform {
    platform::Status writeByte(platform::Handle handle, uint8_t byte) override {
      if (handle == platform::stdoutHandle) {
        return platform::Status::criticalError({false, platform::criticalCode::writeFault, 0});
      }
      return FakePlatform::writeByte(handle, byte);
    }
  } refusing;
  platform::setPlatform(refusing);
  startOutput(true);
  // The refused write comes out of `printText` itself as a device fault, with no `endStatement`
  // needed to bring it up.
  EXPECT_EQ(errorOf([] { printText("a", end); }), code::deviceFault);
}

}  // namespace
}  // namespace srcpage::output
