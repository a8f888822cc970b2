// The colour text screen, on the display or on a redirected standard output.
#include "output/ConsoleScreen.h"

#include <algorithm>
#include <array>
#include <string>

#include "failure/RunError.h"
#include "failure/StatusErrors.h"
#include "platform/Platform.h"
#include "rules/ByteScan.h"
#include "rules/ShortCopy.h"

namespace srcpage::output {

namespace {

using platform::Cell;
using platform::os;

namespace byteOf {
constexpr uint8_t bell = 7;
constexpr uint8_t tab = 9;
constexpr uint8_t lineFeed = 10;
constexpr uint8_t home = 11;
constexpr uint8_t formFeed = 12;
constexpr uint8_t carriageReturn = 13;
constexpr uint8_t right = 28;
constexpr uint8_t left = 29;
constexpr uint8_t up = 30;
constexpr uint8_t down = 31;
}  // namespace byteOf

// Everything but the bytes with an effect of their own shows as its glyph.
bool displayed(uint8_t byte) {
  return byte >= 32 || byte <= 6 || byte == 8 || (byte >= 14 && byte <= 27);
}

platform::Display& display() { return os().display(); }

int clampSize(int value) { return std::clamp(value, 1, 255); }

std::span<const uint8_t> spanOf(std::string_view bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

[[noreturn]] void failStandardOutput(platform::Status status) {
  failure::raiseForFailure(status, failure::errorCode::deviceIoError,
                           failure::causeOf(failure::Subject::standardOutput));
}

// Standard output's bytes, the second run after the first, when a file's
// buffer takes them in place without a further call; false, and nothing
// written, otherwise.
bool standardOutputTook(std::string_view first, std::string_view second = {}) {
  platform::WriteBuffer* buffer = os().fastWrites().quickStandardOutput();
  return buffer != nullptr &&
         platform::takeAmidWriteOuts(*buffer, first.size() + second.size(), [&](uint8_t* to) {
           // The screen's few bytes an item: copied without a call.
           rules::copyShort(to, first.data(), first.size());
           rules::copyShort(to + first.size(), second.data(), second.size());
         });
}

void putStandardOutput(std::string_view bytes) {
  if (standardOutputTook(bytes)) return;
  platform::Status status = os().write(platform::stdoutHandle, spanOf(bytes));
  if (!status.ok()) failStandardOutput(status);
}

}  // namespace

void ConsoleScreen::reset(bool standardOutputRedirected) {
  const platform::Display& d = display();
  *this = ConsoleScreen();
  columns_ = clampSize(d.columns());
  rows_ = clampSize(d.rows());
  row_ = std::clamp(d.startRow(), 1, rows_);
  column_ = std::clamp(d.startColumn(), 1, columns_);
  redirected_ = standardOutputRedirected;
}

int ConsoleScreen::column() const { return redirected_ ? redirectedColumn_ : column_ - 1; }

void ConsoleScreen::lineEnd() {
  if (redirected_) {
    writeRedirected(byteOf::carriageReturn);
  } else {
    nextLine();
  }
}

void ConsoleScreen::writeTextAndLineEnd(std::string_view text) {
  writeText(text);
  lineEnd();
}

void ConsoleScreen::writeRedirectedItem(std::string_view text, bool endLine) {
  // The room rule of every channel, on the counted column.
  const int used = redirectedColumn_;
  if (used != 0 && (text.size() > 255 || used > columns_ ||
                    static_cast<std::size_t>(columns_ - used) < text.size())) {
    writeRedirected(byteOf::carriageReturn);
  }
  // Bytes above 13 go out as they are, a column each: such a text, and its
  // line end, is one write; the page's "Processing page" row pays two.
  const auto* first = reinterpret_cast<const uint8_t*>(text.data());
  if (rules::allBytesAtOrAbove<byteOf::carriageReturn + 1>(first, first + text.size())) {
    if (!endLine) {
      if (!text.empty()) putStandardOutput(text);
      redirectedColumn_ += static_cast<int>(text.size());
      return;
    }
    if (standardOutputTook(text, "\r\n")) {
      redirectedColumn_ = 0;
      return;
    }
    std::array<char, 128> line;
    if (text.size() + 2 <= line.size()) {
      std::copy(text.begin(), text.end(), line.begin());
      line[text.size()] = '\r';
      line[text.size() + 1] = '\n';
      putStandardOutput(std::string_view(line.data(), text.size() + 2));
      redirectedColumn_ = 0;
      return;
    }
  }
  writeRedirectedText(text);
  if (endLine) writeRedirected(byteOf::carriageReturn);
}

void ConsoleScreen::writeByte(uint8_t byte) {
  const char c = static_cast<char>(byte);
  writeText(std::string_view(&c, 1));
}

void ConsoleScreen::writeBytes(uint8_t byte, int count) {
  if (count > 0) writeText(std::string(static_cast<std::size_t>(count), static_cast<char>(byte)));
}

void ConsoleScreen::writeText(std::string_view text) {
  if (redirected_) {
    writeRedirectedText(text);
    return;
  }
  std::size_t i = 0;
  while (i < text.size()) {
    if (!displayed(static_cast<uint8_t>(text[i]))) {
      control(static_cast<uint8_t>(text[i]));
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && displayed(static_cast<uint8_t>(text[end]))) ++end;
    writeDisplayedRun(text.substr(i, end - i));
    i = end;
  }
}

void ConsoleScreen::writeDisplayedRun(std::string_view run) {
  // Made once: a row's cells are stored over it, so that a run costs no
  // filling of a whole row first.
  static std::array<Cell, 255> cells;
  while (!run.empty()) {
    if (column_ == columns_ + 1) nextLine();
    const std::size_t room = static_cast<std::size_t>(columns_ - column_ + 1);
    const std::size_t count = std::min(room, run.size());
    for (std::size_t k = 0; k < count; ++k) {
      cells[k] = Cell{static_cast<uint8_t>(run[k]), attribute_};
    }
    display().writeCells(row_, column_, std::span<const Cell>(cells.data(), count));
    column_ += static_cast<int>(count);
    run.remove_prefix(count);
  }
}

void ConsoleScreen::nextLine() {
  column_ = 1;
  if (row_ == rows_) row_ = viewBottom();
  if (row_ < viewBottom()) {
    ++row_;
  } else {
    display().scrollUp(1, viewBottom(), Cell{' ', attribute_});
  }
}

void ConsoleScreen::control(uint8_t byte) {
  switch (byte) {
    case byteOf::bell:
      display().beep();
      break;
    case byteOf::tab:
      // The row's end stops a tab as well: on a screen whose width is not a
      // multiple of 8 the next stop could otherwise never be reached.
      do {
        writeDisplayedRun(" ");
      } while ((column_ - 1) % 8 != 0 && column_ <= columns_);
      break;
    case byteOf::lineFeed:
    case byteOf::carriageReturn:
      nextLine();
      break;
    case byteOf::home:
      row_ = 1;
      column_ = 1;
      break;
    case byteOf::formFeed:
      clear();
      break;
    case byteOf::right:
      if (column_ < columns_) {
        ++column_;
      } else if (row_ < rows_ - 1) {
        ++row_;
        column_ = 1;
      }
      break;
    case byteOf::left:
      if (column_ > 1) {
        --column_;
      } else if (row_ != 1 && row_ != rows_) {
        --row_;
        column_ = columns_;
      }
      break;
    case byteOf::up:
      if (row_ != 1 && row_ != rows_) --row_;
      break;
    case byteOf::down:
      if (row_ < rows_ - 1) ++row_;
      break;
    default:
      break;
  }
}

void ConsoleScreen::writeRedirectedText(std::string_view text) {
  // Every byte but 9 to 13 goes out as it is and takes one column: runs of
  // those above 13 go out whole.
  while (!text.empty()) {
    const auto* first = reinterpret_cast<const uint8_t*>(text.data());
    const std::size_t run =
        rules::leadingBytesAtOrAbove<byteOf::carriageReturn + 1>(first, first + text.size());
    if (run == 0) {
      writeRedirected(static_cast<uint8_t>(text.front()));
      text.remove_prefix(1);
      continue;
    }
    putStandardOutput(text.substr(0, run));
    redirectedColumn_ += static_cast<int>(run);
    text.remove_prefix(run);
  }
}

void ConsoleScreen::writeRedirected(uint8_t byte) {
  auto put = [](uint8_t b) {
    const char c = static_cast<char>(b);
    putStandardOutput(std::string_view(&c, 1));
  };
  switch (byte) {
    case byteOf::lineFeed:
    case byteOf::carriageReturn:
      putStandardOutput("\r\n");
      redirectedColumn_ = 0;
      return;
    case byteOf::home:
    case byteOf::formFeed:
      put(byte);
      redirectedColumn_ = 0;
      return;
    case byteOf::tab:
      put(byte);
      redirectedColumn_ = (redirectedColumn_ / 8 + 1) * 8;
      return;
    default:
      put(byte);
      ++redirectedColumn_;
      return;
  }
}

void ConsoleScreen::setColors(int foreground, int background) {
  foreground_ = foreground;
  background_ = background;
  attribute_ =
      static_cast<uint8_t>(16 * (background % 8) + foreground % 16 + (foreground >= 16 ? 128 : 0));
  // The display counts as a VGA: there is no border colour to set.
}

void ConsoleScreen::clear() {
  const Cell blank{' ', attribute_};
  display().fillRows(1, viewBottom(), blank);
  display().fillRows(rows_, rows_, blank);
  row_ = 1;
  column_ = 1;
}

void ConsoleScreen::moveCursor(int row, int column) {
  row_ = row;
  column_ = column;
}

void ConsoleScreen::finishItem() {
  if (redirected_) return;
  placeDisplayCursor();
  display().update();
}

void ConsoleScreen::finishStatement() {
  if (!redirected_) finishOperation();
}

void ConsoleScreen::finishOperation() {
  placeDisplayCursor();
  display().flush();
}

void ConsoleScreen::finishPlacement() {
  if (redirected_) {
    finishOperation();
  } else {
    placeDisplayCursor();
    display().update();
  }
}

void ConsoleScreen::placeDisplayCursor() {
  // A pending wrap has no cell of its own: the display cursor waits on column C.
  display().setCursor(row_, std::min(column_, columns_), attribute_);
}

}  // namespace srcpage::output
