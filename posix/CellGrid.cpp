// The screen's cells in memory, and which of them changed since they were last drawn.
#include "posix/CellGrid.h"

#include <algorithm>

namespace srcpage::posix {

using platform::Cell;

// The vectors are sized from the clamped members, so columns_ and rows_ must stay declared before
// them. At most 255 * 255 = 65025 cells, which fits an int. The grid starts clean.
CellGrid::CellGrid(int columns, int rows)
    : columns_(std::clamp(columns, 1, maxDimension)),
      rows_(std::clamp(rows, 1, maxDimension)),
      cells_(static_cast<std::size_t>(columns_ * rows_)),
      dirty_(cells_.size(), 0),
      rowDirty_(static_cast<std::size_t>(rows_), 0) {}

Cell CellGrid::cell(int row, int column) const {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return {};
  return cells_[index(row, column)];
}

void CellGrid::markDirty(int row, int first, int last) {
  uint8_t& state = rowDirty_[static_cast<std::size_t>(row - 1)];
  // A wholeRow mark must not drop to someCells: the public markDirty sets no flags in dirty_, so
  // takeDirtyRuns would then miss the row's other cells.
  if (state == wholeRow) return;
  std::fill(dirty_.begin() + static_cast<std::ptrdiff_t>(index(row, first)),
            dirty_.begin() + static_cast<std::ptrdiff_t>(index(row, last)) + 1, 1);
  state = someCells;
}

void CellGrid::write(int row, int column, std::span<const Cell> cells) {
  if (row < 1 || row > rows_ || column < 1 || column > columns_ || cells.empty()) return;
  // From column 79 of 80, five cells are cut to two.
  auto count = std::min<std::size_t>(cells.size(), static_cast<std::size_t>(columns_ - column + 1));
  std::copy_n(cells.begin(), count,
              cells_.begin() + static_cast<std::ptrdiff_t>(index(row, column)));
  markDirty(row, column, column + static_cast<int>(count) - 1);
}

void CellGrid::fillRows(int top, int bottom, Cell fill) {
  top = std::max(top, 1);
  bottom = std::min(bottom, rows_);
  // A range wholly outside the grid leaves top past bottom here, and nothing is filled.
  for (int row = top; row <= bottom; ++row) {
    std::fill_n(cells_.begin() + static_cast<std::ptrdiff_t>(index(row, 1)), columns_, fill);
    markDirty(row, 1, columns_);
  }
}

void CellGrid::scrollUp(int top, int bottom, Cell fill) {
  auto first = cells_.begin() + static_cast<std::ptrdiff_t>(index(top, 1));
  auto end = cells_.begin() + static_cast<std::ptrdiff_t>(index(bottom, columns_)) + 1;
  // The ranges overlap, but the target starts first, so a forward copy is sound. With top equal to
  // bottom it copies nothing.
  std::copy(first + columns_, end, first);
  std::fill(end - columns_, end, fill);
  markDirty(bottom, 1, columns_);
}

}  // namespace srcpage::posix
