// A display whose cells live in memory, for the fake and the tests.
#include <algorithm>

#include "platform/Display.h"

namespace srcpage::platform {

MemoryDisplay::MemoryDisplay(int columns, int rows, int startRow, int startColumn)
    : cursorRow(startRow),
      cursorColumn(startColumn),
      columns_(columns),
      rows_(rows),
      startRow_(startRow),
      startColumn_(startColumn),
      cells_(static_cast<std::size_t>(columns * rows)) {}

Cell MemoryDisplay::cell(int row, int column) const {
  // Rows and columns count from 1 and cells lie row by row: with 80 columns, row 2, column 3 is
  // index 82.
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
}

void MemoryDisplay::writeCells(int row, int column, std::span<const Cell> cells) {
  // Clips at the right edge instead of wrapping: at column 79 of 80, five cells become two. column
  // must not exceed columns_ + 1, or the negative room turns into a huge count.
  auto count = std::min<std::size_t>(cells.size(), static_cast<std::size_t>(columns_ - column + 1));
  std::copy_n(cells.begin(), count, cells_.begin() + (row - 1) * columns_ + (column - 1));
}

void MemoryDisplay::fillRows(int top, int bottom, Cell fill) {
  // bottom is inclusive; bottom * columns_ is one past its last cell.
  std::fill(cells_.begin() + (top - 1) * columns_, cells_.begin() + bottom * columns_, fill);
}

void MemoryDisplay::scrollUp(int top, int bottom, Cell fill) {
  auto first = cells_.begin() + (top - 1) * columns_;
  auto end = cells_.begin() + bottom * columns_;
  // The ranges overlap, which std::copy allows because the destination starts before the source.
  // When top equals bottom nothing is copied and the row is just filled.
  std::copy(first + columns_, end, first);
  std::fill(end - columns_, end, fill);
}

void MemoryDisplay::setCursor(int row, int column, uint8_t attribute) {
  cursorRow = row;
  cursorColumn = column;
  cursorAttribute = attribute;
}

std::string MemoryDisplay::rowText(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column)
    text += static_cast<char>(cell(row, column).character);
  return text;
}

}  // namespace srcpage::platform
