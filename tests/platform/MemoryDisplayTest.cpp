/*
 * Checks that scrolling a band of rows moves them up, refills its last row and leaves the row
 * below alone.
 */
#include <gtest/gtest.h>

#include "platform/Display.h"

namespace srcpage::platform {
namespace {

TEST(MemoryDisplay, ScrollMovesRowsUpAndFillsTheLast) {
  MemoryDisplay display(4, 3);
  display.fillRows(1, 3, {'.', 7});
  Cell a[] = {{'a', 1}, {'b', 1}};
  display.writeCells(1, 3, a);
  display.writeCells(2, 4, a);  // clipped at the row's end
  // Row 2, "...a", replaces "..ab" in row 1.
  display.scrollUp(1, 2, {' ', 0x17});
  EXPECT_EQ(display.rowText(1), "...a");
  EXPECT_EQ(display.rowText(2), "    ");
  EXPECT_EQ(display.cell(2, 1).attribute, 0x17);
  EXPECT_EQ(display.rowText(3), "....");
}

}  // namespace
}  // namespace srcpage::platform
