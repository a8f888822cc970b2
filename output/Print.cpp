// The print statements over the program-wide screen and printer.
#include "output/Print.h"

#include <string>
#include <utility>

#include "failure/RunError.h"
#include "failure/StatusErrors.h"
#include "output/Channels.h"
#include "platform/Platform.h"
#include "rules/Utf8CodePage437.h"

namespace srcpage::output {

namespace detail {

ConsoleScreen theScreen;
PrinterChannel thePrinter;
OutputChannel* current = &theScreen;

}  // namespace detail

namespace {

using detail::current;
using detail::thePrinter;
using detail::theScreen;
using failure::errorCode::illegalFunctionCall;

// An item's text and the line end after it, as one write where it can.
void textAndLineEnd(PrinterChannel& printer, std::string_view text) {
  printer.writeTextAndLineEnd(text);
}

void textAndLineEnd(ConsoleScreen& screen, std::string_view text) {
  screen.writeTextAndLineEnd(text);
}

// Where a printer item's bytes start, for a fault that a later write-out meets.
void beginItem(PrinterChannel& printer) { printer.beginItem(failure::lastCallSite()); }
void beginItem(ConsoleScreen&) {}

void finishItem(PrinterChannel&, ItemEnding) {}

void finishItem(ConsoleScreen& screen, ItemEnding ending) {
  if (ending == ItemEnding::endLine) {
    screen.finishStatement();
  } else {
    screen.finishItem();
  }
}

// The steps of a statement, written once for either channel and called with
// the channel's own type, so that their calls go straight to it.
template <typename Channel>
void printItemOn(Channel& channel, std::string_view text, ItemEnding ending) {
  beginItem(channel);
  channel.makeRoom(text.size());
  if (ending == ItemEnding::endLine) {
    textAndLineEnd(channel, text);
    current = &theScreen;
  } else {
    channel.writeText(text);
  }
  finishItem(channel, ending);
}

// The columns already used that a move to column leaves before the next item.
template <typename Channel>
int moveTarget(const Channel& channel, int16_t column) {
  // 16-bit arithmetic: a move to -32768 wraps to a target of 32767.
  int target = static_cast<int16_t>(column - 1);
  if (target < 0) target = 0;
  return target % channel.width();
}

template <typename Channel>
void moveOn(Channel& channel, int16_t column) {
  beginItem(channel);
  const int target = moveTarget(channel, column);
  int used = channel.column();
  // Never left within a line: an earlier column is reached on the next one.
  if (target < used) {
    channel.lineEnd();
    used = 0;
  }
  channel.writeBytes(' ', target - used);
  finishItem(channel, ItemEnding::continueLine);
}

// The screen's steps are calls of their own, out of the way of the
// printer's, which carry the listing.
[[gnu::noinline]] void printItemOnScreen(std::string_view text, ItemEnding ending) {
  if (theScreen.redirected()) {
    // Nothing to show on the display: the item is its bytes alone.
    theScreen.writeRedirectedItem(text, ending == ItemEnding::endLine);
    if (ending == ItemEnding::endLine) current = &theScreen;
    return;
  }
  if (rules::holdsNonAscii(text)) {
    // A UTF-8 name shows in code page 437, and its room is counted in the
    // cells it takes there.
    printItemOn(theScreen, rules::codePage437FromUtf8(text), ending);
    return;
  }
  printItemOn(theScreen, text, ending);
}

[[gnu::noinline]] void moveOnScreen(int16_t column) { moveOn(theScreen, column); }

// The printer's moves that its buffer does not take at once, out of the way
// of those it does, which then save no registers.
[[gnu::noinline]] void moveOnPrinter(int16_t column) { moveOn(thePrinter, column); }

[[gnu::always_inline]] inline void printItem(std::string_view text, ItemEnding ending) {
  if (current == &thePrinter) {
    printItemOn(thePrinter, text, ending);
  } else {
    printItemOnScreen(text, ending);
  }
}

// A sign (blank or "-"), the digits, one trailing blank, for the integer
// printed last. The page number is printed on both channels once a page, one
// more each page: the same value takes the same form, the next one has its
// digits stepped in place.
class PrintForm {
 public:
  std::string_view of(int32_t value) {
    if (made_ && value == value_) return text();
    if (made_ && value_ >= 0 && int64_t{value_} + 1 == value) {
      step();
    } else {
      make(value);
    }
    value_ = value;
    made_ = true;
    return text();
  }

 private:
  void make(int32_t value) {
    const int64_t v = value;
    char* at = end();
    *--at = ' ';
    for (int64_t rest = v < 0 ? -v : v; at == end() - 1 || rest > 0; rest /= 10) {
      *--at = static_cast<char>('0' + rest % 10);
    }
    *--at = v < 0 ? '-' : ' ';
    first_ = at;
  }
  // One more on a form of 0 or more: the nines at its end turn to zeros and
  // the digit before them goes up, or a 1 takes the sign's place.
  void step() {
    char* at = end() - 2;
    while (*at == '9') *at-- = '0';
    if (at == first_) {
      *at = '1';
      *--first_ = ' ';
    } else {
      ++*at;
    }
  }
  char* end() { return form_ + sizeof form_; }
  const char* end() const { return form_ + sizeof form_; }
  std::string_view text() const { return {first_, static_cast<std::size_t>(end() - first_)}; }

  char form_[24] = {};
  char* first_ = form_;
  int32_t value_ = 0;
  bool made_ = false;
};

PrintForm integerForm;

bool inByteRange(std::optional<int16_t> value) { return !value || (*value >= 0 && *value <= 255); }

}  // namespace

ConsoleScreen& consoleScreen() { return theScreen; }
PrinterChannel& printerChannel() { return thePrinter; }
OutputChannel& currentChannel() { return *current; }

// Every text item but those the printer's buffer takes at once.
void detail::printTextGenerally(std::string_view text, ItemEnding ending) {
  printItem(text, ending);
}

void printText(std::string_view text, ItemEnding ending, PageMark mark, Here site) {
  failure::noteCallSite(site);
  if (mark == PageMark::closingLine) {
    thePrinter.mark(platform::PrinterMark::closingLineBegins);
    printItem(text, ending);
    return;
  }
  // The eject's byte and its line end go straight into the buffer where it
  // takes them, each its own item as on the general way.
  if (current != &thePrinter || !thePrinter.uncountedBuffered(text, site)) {
    printItem(text, ItemEnding::continueLine);
  }
  thePrinter.mark(platform::PrinterMark::pageEnded);
  if (ending == ItemEnding::endLine) {
    if (current == &thePrinter && thePrinter.lineBuffered({}, &site)) {
      current = &theScreen;
    } else {
      printItem({}, ItemEnding::endLine);
    }
  }
}

void printInteger(int32_t value, ItemEnding ending, Here site) {
  failure::noteCallSite(site);
  const std::string_view form = integerForm.of(value);
  if (current == &thePrinter && ending == ItemEnding::endLine &&
      thePrinter.lineBuffered(form, &site)) {
    current = &theScreen;
    return;
  }
  printItem(form, ending);
}

void detail::moveGenerally(int16_t column) {
  if (current == &thePrinter) {
    moveOnPrinter(column);
  } else {
    moveOnScreen(column);
  }
}

void endStatement(Here site) {
  failure::noteCallSite(site);
  current = &theScreen;
}

void setPrinterWidth(int16_t width, Here site) {
  failure::noteCallSite(site);
  if (width < 1 || width > 255) failure::raise(illegalFunctionCall);
  thePrinter.setWidth(static_cast<uint8_t>(width));
}

void setColor(std::optional<int16_t> foreground, std::optional<int16_t> background, Here site) {
  failure::noteCallSite(site);
  if (!foreground && !background) failure::raise(illegalFunctionCall);
  if (!inByteRange(foreground) || !inByteRange(background)) failure::raise(illegalFunctionCall);
  const int fg = foreground.value_or(static_cast<int16_t>(theScreen.foreground()));
  const int bg = background.value_or(static_cast<int16_t>(theScreen.background()));
  if (fg > 31 || bg > 15) failure::raise(illegalFunctionCall);
  theScreen.setColors(fg, bg);
  theScreen.finishOperation();
}

void clearScreen(Here site) {
  failure::noteCallSite(site);
  theScreen.clear();
  theScreen.finishOperation();
}

void placeCursor(std::optional<int16_t> row, std::optional<int16_t> column, Here site) {
  failure::noteCallSite(site);
  if (!inByteRange(row) || !inByteRange(column)) failure::raise(illegalFunctionCall);
  // Row R is accepted too: no function-key line is ever shown on it.
  const bool rowOutside = row && (*row == 0 || *row > theScreen.rows());
  if (rowOutside || (column && (*column == 0 || *column > theScreen.width()))) {
    failure::Cause cause = failure::causeOf(failure::Subject::screen);
    cause.columns = theScreen.width();
    cause.rows = theScreen.rows();
    failure::raise(illegalFunctionCall, std::move(cause));
  }
  theScreen.moveCursor(row.value_or(static_cast<int16_t>(theScreen.cursorRow())),
                       column.value_or(static_cast<int16_t>(theScreen.cursorColumn())));
  theScreen.finishPlacement();
}

void startOutput(bool standardOutputRedirected) {
  theScreen.reset(standardOutputRedirected);
  thePrinter.reset();
  current = &theScreen;
}

void closePrinter() { thePrinter.close(); }

void flushPrinter() { thePrinter.flush(); }

void flushStandardOutput() {
  if (theScreen.redirected()) {
    platform::Status status = platform::os().flush(platform::stdoutHandle);
    if (!status.ok())
      failure::raiseForFailure(status, failure::errorCode::deviceIoError,
                               failure::causeOf(failure::Subject::standardOutput));
  }
}

void restoreScreen() { platform::os().display().restore(); }

}  // namespace srcpage::output
