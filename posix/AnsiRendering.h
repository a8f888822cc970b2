// The terminal's bytes: cells, colours and cursor moves as ANSI escapes and UTF-8, nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Display.h"

namespace srcpage::posix {

/// What the terminal is known to show: where its cursor is and which colours
/// it draws in. Either is unknown (empty) when others may have written since,
/// and the cursor after a write in the last column (a wrap is pending).
struct TerminalPen {
  std::optional<std::pair<int, int>> cursor;
  std::optional<uint8_t> attribute;
};

inline constexpr std::string_view hideCursorBytes = "\033[?25l";
/// The end of a run that no signal cut short: default colours, cursor shown.
inline constexpr std::string_view calmBytes = "\033[0m\033[?25h";

// The functions below only append to out or write at "at" and change the pen
// they are given; those that write at "at" allocate nothing, for signal
// handlers.

/// Room for any colour sequence and any cursor move of two ints.
inline constexpr std::size_t maxColourSequence = 16;
inline constexpr std::size_t maxCursorMove = 24;
/// Room for the prepared restore bytes of any three ints.
inline constexpr std::size_t maxRestoreBytes = 64;

/// The SGR sequence that selects a PC attribute's colours.
std::size_t putColourSequence(char* at, uint8_t attribute);
std::string colourSequence(uint8_t attribute);

/// Cursor position (CUP) at row and column, both from 1.
std::size_t putCursorMove(char* at, int row, int column);

/// For a signal that cuts an update short: cancel the sequence it broke off,
/// reset the colours and the scroll region of the screen's rows (which homes
/// the cursor), put the cursor at row and column and show it.
std::size_t putRestoreBytes(char* at, int rows, int cursorRow, int cursorColumn);

/// A cursor move, unless the pen is there already.
void appendCursorMove(std::string& out, TerminalPen& pen, int row, int column);

/// A colour change, unless the pen draws in those colours already.
void appendColour(std::string& out, TerminalPen& pen, uint8_t attribute);

/// Cells drawn from row and column on, each as its code page 437 glyph in its
/// colours; columns is the screen's width, after which a wrap is pending.
void appendCells(std::string& out, TerminalPen& pen, int row, int column,
                 std::span<const platform::Cell> cells, int columns);

/// Rows top to bottom scrolled up by one through a scroll region, then the
/// region set back to the whole screen of rows (the cursor goes home).
void appendRegionScroll(std::string& out, TerminalPen& pen, int top, int bottom, int rows);

}  // namespace srcpage::posix
