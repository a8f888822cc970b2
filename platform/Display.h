// The text display: a grid of character cells, each a code page 437 byte
// and an attribute byte, as in a PC's text video memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace srcpage::platform {

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 7;
  friend bool operator==(const Cell&, const Cell&) = default;
};

/// Rows and columns count from 1. Changes may be held back until flush(),
/// which the print channels call once per print statement or screen
/// operation; a display must never depend on being flushed per cell.
class Display {
 public:
  virtual ~Display() = default;

  /// The size found at start: columns and rows, each 1 to 255.
  virtual int columns() const = 0;
  virtual int rows() const = 0;
  /// The cursor position found at start.
  virtual int startRow() const = 0;
  virtual int startColumn() const = 0;

  virtual Cell cell(int row, int column) const = 0;
  /// Stores cells from (row, column) rightwards; they never pass the row's end.
  virtual void writeCells(int row, int column, std::span<const Cell> cells) = 0;
  /// Fills rows top to bottom, all columns, with one cell.
  virtual void fillRows(int top, int bottom, Cell fill) = 0;
  /// Moves rows top+1..bottom up by one; row bottom becomes all fill.
  virtual void scrollUp(int top, int bottom, Cell fill) = 0;

  /// Where the (hidden) display cursor stands, and the attribute in which
  /// bytes that reach the screen outside the display (the console output of
  /// the error report) are drawn there.
  virtual void setCursor(int row, int column, uint8_t attribute) = 0;
  /// Told of each such byte after it was written, so that a display on the
  /// same terminal can follow where it moves the cursor.
  virtual void followConsoleOutput(uint8_t /*byte*/) {}
  virtual void beep() = 0;
  virtual void flush() = 0;
  /// Takes the changes in as flush() does, but may hold back writing them
  /// until the next flush(): the print channels update after the items and
  /// placements inside a statement and flush at its end.
  virtual void update() { flush(); }
  /// End of run: the contents stay, the cursor is shown again at its place,
  /// the terminal's own settings come back. Safe to call more than once.
  virtual void restore() = 0;
};

/// A display that keeps its cells in memory only: used without any terminal,
/// and by the tests.
class MemoryDisplay : public Display {
 public:
  explicit MemoryDisplay(int columns = 80, int rows = 25, int startRow = 1, int startColumn = 1);

  int columns() const override { return columns_; }
  int rows() const override { return rows_; }
  int startRow() const override { return startRow_; }
  int startColumn() const override { return startColumn_; }
  Cell cell(int row, int column) const override;
  void writeCells(int row, int column, std::span<const Cell> cells) override;
  void fillRows(int top, int bottom, Cell fill) override;
  void scrollUp(int top, int bottom, Cell fill) override;
  void setCursor(int row, int column, uint8_t attribute) override;
  void beep() override { ++beeps; }
  void flush() override { ++flushes; }
  void restore() override { restored = true; }

  /// The characters of one row, for tests and diagnostics.
  std::string rowText(int row) const;

  int cursorRow = 1;
  int cursorColumn = 1;
  uint8_t cursorAttribute = 7;
  int beeps = 0;
  int flushes = 0;
  bool restored = false;

 private:
  int columns_;
  int rows_;
  int startRow_;
  int startColumn_;
  std::vector<Cell> cells_;
};

}  // namespace srcpage::platform
