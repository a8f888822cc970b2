// The terminal's bytes: cells, colours and cursor moves as ANSI escapes and UTF-8, nothing else.
#include "posix/AnsiRendering.h"

#include <cstring>

#include "rules/CodePage437.h"

namespace srcpage::posix {

using platform::Cell;

namespace {

// PC colour bits are blue, green, red; ANSI numbers them red, green, blue.
int ansiColour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

// A decimal, at most ten digits; the screen's numbers are never negative.
std::size_t putNumber(char* at, int n) {
  auto value = static_cast<unsigned>(n < 0 ? 0 : n);
  char digits[10];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < sizeof digits);
  for (std::size_t i = 0; i < count; ++i) at[i] = digits[count - 1 - i];
  return count;
}

std::size_t putText(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return text.size();
}

void appendNumber(std::string& out, int n) {
  char digits[10];
  out.append(digits, putNumber(digits, n));
}

}  // namespace

std::size_t putColourSequence(char* at, uint8_t attribute) {
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  std::size_t size = putText(at, "\033[0;");
  if ((attribute & 0x80) != 0) size += putText(at + size, "5;");
  size += putNumber(at + size, (foreground & 8) != 0 ? 90 + ansiColour(foreground & 7)
                                                     : 30 + ansiColour(foreground));
  at[size++] = ';';
  size += putNumber(at + size, 40 + ansiColour(background));
  at[size++] = 'm';
  return size;
}

std::string colourSequence(uint8_t attribute) {
  char sequence[maxColourSequence];
  return std::string(sequence, putColourSequence(sequence, attribute));
}

std::size_t putCursorMove(char* at, int row, int column) {
  std::size_t size = putText(at, "\033[");
  size += putNumber(at + size, row);
  at[size++] = ';';
  size += putNumber(at + size, column);
  at[size++] = 'H';
  return size;
}

std::size_t putRestoreBytes(char* at, int rows, int cursorRow, int cursorColumn) {
  std::size_t size = putText(at, "\x18\033[0m\033[1;");
  size += putNumber(at + size, rows);
  at[size++] = 'r';
  size += putCursorMove(at + size, cursorRow, cursorColumn);
  size += putText(at + size, "\033[?25h");
  return size;
}

void appendCursorMove(std::string& out, TerminalPen& pen, int row, int column) {
  if (pen.cursor == std::pair{row, column}) return;
  char move[maxCursorMove];
  out.append(move, putCursorMove(move, row, column));
  pen.cursor = {row, column};
}

void appendColour(std::string& out, TerminalPen& pen, uint8_t attribute) {
  if (pen.attribute == attribute) return;
  char sequence[maxColourSequence];
  out.append(sequence, putColourSequence(sequence, attribute));
  pen.attribute = attribute;
}

void appendCells(std::string& out, TerminalPen& pen, int row, int column,
                 std::span<const Cell> cells, int columns) {
  if (cells.empty()) return;
  // Blanks are painted as glyphs like any other cell: a terminal's erase or
  // repeat is not known everywhere, or does not keep the foreground colour.
  appendCursorMove(out, pen, row, column);
  for (std::size_t at = 0; at < cells.size();) {
    appendColour(out, pen, cells[at].attribute);
    // ASCII in the colours just selected is its own glyph: such a run goes
    // in one piece.
    char ascii[256];
    std::size_t count = 0;
    const std::size_t start = at;
    for (; at < cells.size() && cells[at].attribute == *pen.attribute &&
           cells[at].character >= ' ' && cells[at].character <= '~';
         ++at) {
      ascii[count++] = static_cast<char>(cells[at].character);
      if (count == sizeof ascii) {
        out.append(ascii, count);
        count = 0;
      }
    }
    if (at > start) {
      out.append(ascii, count);
      continue;
    }
    rules::appendGlyphUtf8(out, cells[at].character);
    ++at;
  }
  // After the last column the terminal waits to wrap: its cursor is nowhere.
  const int last = column + static_cast<int>(cells.size()) - 1;
  if (last >= columns) {
    pen.cursor.reset();
  } else {
    pen.cursor = {row, last + 1};
  }
}

void appendRegionScroll(std::string& out, TerminalPen& pen, int top, int bottom, int rows) {
  out += "\033[";
  appendNumber(out, top);
  out += ';';
  appendNumber(out, bottom);
  out += 'r';
  pen.cursor.reset();  // setting the region homes the cursor
  appendCursorMove(out, pen, bottom, 1);
  out += '\n';
  // The whole screen again, with its bounds: some emulators take a bare
  // ESC [ r as no change.
  out += "\033[1;";
  appendNumber(out, rows);
  out += 'r';
  pen.cursor = {1, 1};  // so does resetting it
}

}  // namespace srcpage::posix
