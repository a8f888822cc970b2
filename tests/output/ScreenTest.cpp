#include <string>

#include "OutputFixture.h"

namespace srcpage::output {
namespace {

using std::string;
namespace code = runtime::errorCode;
constexpr auto cont = ItemEnding::continueLine;
constexpr auto end = ItemEnding::endLine;

string xs(int n) { return string(static_cast<std::size_t>(n), 'x'); }

class Screen : public OutputTest {
 protected:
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
      fake.screen.fillRows(row, row, {static_cast<uint8_t>('A' + row - 1), 7});
    }
  }
  string row(int r) const { return fake.screen.rowText(r); }
};

TEST_F(Screen, StartsFromTheDisplay) {
  fake.screen = platform::MemoryDisplay(40, 12, 10, 5);
  start(false);
  EXPECT_EQ(consoleScreen().width(), 40);
  EXPECT_EQ(consoleScreen().rows(), 12);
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
  const Case cases[] = {
      {42, {3, 39}, {3, 81}},  // ends in column 80: a wrap is pending
      {43, {4, 1}, {4, 44}},
      {0, {3, 39}, {3, 39}},
      {300, {4, 1}, {7, 61}},  // longer than a row: wraps as it is written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    fake.screen = platform::MemoryDisplay(80, 25);
    start(false);
    placeCursor(3, 20);
    printText("Setting up to list ", cont);
    EXPECT_EQ(consoleScreen().column(), 38);
    printText(string(static_cast<std::size_t>(c.length), 'n'), cont);
    endStatement();
    EXPECT_EQ(cursor(), c.after);
    if (c.length > 0) {
      EXPECT_EQ(fake.screen.cell(c.start.row, c.start.column).character, 'n');
      // Nothing of the item is left behind on row 3 when it moved on.
      EXPECT_EQ(fake.screen.cell(3, 39).character, c.start.row == 3 ? 'n' : ' ');
    }
  }
}

TEST_F(Screen, PendingWrapIsUsedByTheNextByteOrLineEnd) {
  placeCursor(5, 1);
  printText(xs(80), end);  // exactly one row, then the line end: one row down only
  EXPECT_EQ(cursor(), (Position{6, 1}));
  EXPECT_EQ(row(6), string(80, ' '));

  placeCursor(8, 80);
  printText("a", cont);
  EXPECT_EQ(consoleScreen().column(), 80);
  printText("", cont);  // an empty item fits even now
  EXPECT_EQ(cursor(), (Position{8, 81}));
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

TEST_F(Screen, ScrollsOnlyTheView) {
  const string blankRow(80, ' ');
  const string zs = string(80, 'z');
  struct Case {
    int fromRow;
    string text;  // printed with a line end when empty
    string row23, row24, row25;
  };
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
    EXPECT_EQ(fake.screen.cell(25, 80).attribute, c.row25 == zs ? 0x17 : 7);
  }
}

}  // namespace
}  // namespace srcpage::output
