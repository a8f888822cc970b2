// The screen's cells in memory, and which of them changed since they were last drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/Display.h"

namespace srcpage::posix {

/// Rows and columns count from 1; a position outside the grid is clipped
/// away, never an error.
class CellGrid {
 public:
  static constexpr int maxDimension = 255;

  /// Each dimension is kept between 1 and maxDimension.
  CellGrid(int columns, int rows);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  /// The default cell outside the grid.
  platform::Cell cell(int row, int column) const;
  /// The cells of a row from first to last, which must lie in the grid.
  std::span<const platform::Cell> run(int row, int first, int last) const {
    return {cells_.data() + index(row, first), static_cast<std::size_t>(last - first + 1)};
  }

  /// As many of the cells as fit before the row's end; they become dirty.
  void write(int row, int column, std::span<const platform::Cell> cells);
  /// Rows top to bottom (clipped) filled and dirty.
  void fillRows(int top, int bottom, platform::Cell fill);
  /// Rows top to bottom, which must lie in the grid (top not past bottom),
  /// moved up by one; the row brought in at the bottom is filled and dirty.
  /// The others keep their dirt: the caller scrolls only what it has drawn.
  void scrollUp(int top, int bottom, platform::Cell fill);
  /// Rows top to bottom (which must lie in the grid) to be drawn whole: a
  /// mark a row, not one a cell, as a held scroll makes them once a line.
  void markDirty(int top, int bottom) {
    std::memset(rowDirty_.data() + top - 1, wholeRow, static_cast<std::size_t>(bottom - top + 1));
  }
  /// Whether some cell waits to be drawn.
  bool dirty() const {
    for (uint8_t row : rowDirty_) {
      if (row != 0) return true;
    }
    return false;
  }
  /// One cell changed to what the terminal shows already: it stays clean.
  void show(int row, int column, platform::Cell cell) { cells_[index(row, column)] = cell; }

  /// Calls draw(row, first, last) for each run of dirty cells, row by row,
  /// and leaves them clean. Clean cells shorter than bridgeGap between two
  /// dirty ones join their run: a cursor move costs about as many bytes.
  template <class Draw>
  void takeDirtyRuns(Draw draw);

 private:
  static constexpr int bridgeGap = 4;
  // What rowDirty_ tells of a row.
  static constexpr uint8_t clean = 0, someCells = 1, wholeRow = 2;

  std::size_t index(int row, int column) const {
    return static_cast<std::size_t>((row - 1) * columns_ + (column - 1));
  }
  void markDirty(int row, int first, int last);

  int columns_;
  int rows_;
  std::vector<platform::Cell> cells_;
  std::vector<uint8_t> dirty_;     // per cell: changed since it was last drawn
  std::vector<uint8_t> rowDirty_;  // per row: clean, someCells (see dirty_) or wholeRow
};

template <class Draw>
void CellGrid::takeDirtyRuns(Draw draw) {
  for (int row = 1; row <= rows_; ++row) {
    const uint8_t state = rowDirty_[static_cast<std::size_t>(row - 1)];
    if (state == clean) continue;
    rowDirty_[static_cast<std::size_t>(row - 1)] = clean;
    uint8_t* rowCells = dirty_.data() + index(row, 1);
    if (state == wholeRow) {
      std::memset(rowCells, 0, static_cast<std::size_t>(columns_));
      draw(row, 1, columns_);
      continue;
    }
    int column = 1;
    while (column <= columns_) {
      const void* found =
          std::memchr(rowCells + column - 1, 1, static_cast<std::size_t>(columns_ - column + 1));
      if (found == nullptr) break;
      int first = static_cast<int>(static_cast<const uint8_t*>(found) - rowCells) + 1;
      int last = first;
      for (int next = first + 1; next <= columns_ && next - last <= bridgeGap; ++next) {
        if (rowCells[next - 1] != 0) last = next;
      }
      draw(row, first, last);
      std::memset(rowCells + first - 1, 0, static_cast<std::size_t>(last - first + 1));
      column = last + 1;
    }
  }
}

}  // namespace srcpage::posix
