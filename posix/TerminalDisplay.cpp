// The display the program draws on: the cells of a terminal, kept and sent as they change.
#include "posix/TerminalDisplay.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace srcpage::posix {

using namespace platform;

TerminalDisplay::TerminalDisplay(int fd, int columns, int rows, DescriptorOwnership ownership,
                                 SessionStart start)
    : session_(fd, ownership), grid_(columns, rows) {
  out_.reserve(static_cast<std::size_t>(grid_.columns() * grid_.rows() * 4));
  prepareRestore();
  if (start == SessionStart::now) begin();
}

void TerminalDisplay::begin() {
  session_.begin();
  session_.write(hideCursorBytes.data(), hideCursorBytes.size());
}

TerminalDisplay::~TerminalDisplay() {
  flush();
  restore();
}

Cell TerminalDisplay::cell(int row, int column) const { return grid_.cell(row, column); }

void TerminalDisplay::writeCells(int row, int column, std::span<const Cell> cells) {
  // Held changes are drawn by a signal's restore: never half written.
  if (pace_ != nullptr) beginUpdate();
  grid_.write(row, column, cells);
  if (pace_ != nullptr) endUpdate();
}

void TerminalDisplay::fillRows(int top, int bottom, Cell fill) {
  if (pace_ != nullptr) beginUpdate();
  grid_.fillRows(top, bottom, fill);
  if (pace_ != nullptr) endUpdate();
}

void TerminalDisplay::scrollUp(int top, int bottom, Cell fill) {
  top = std::max(top, 1);
  bottom = std::min(bottom, grid_.rows());
  if (top > bottom) return;
  if (top == bottom) {
    grid_.fillRows(top, bottom, fill);
    return;
  }
  beginUpdate();
  if (pace_ != nullptr) {
    // Nothing is drawn before the pace's write, which draws the rows anew.
    grid_.scrollUp(top, bottom, fill);
    grid_.markDirty(top, bottom);
    hold();
    endUpdate();
    return;
  }
  // The terminal scrolls what it shows, so it must show the cells first.
  render();
  appendRegionScroll(out_, pen_, top, bottom, grid_.rows());
  // Nothing else is dirty after the render; the row scrolled in is repainted,
  // since terminals differ in the colour they clear it with.
  grid_.scrollUp(top, bottom, fill);
  endUpdate();
}

void TerminalDisplay::setCursor(int row, int column, uint8_t attribute) {
  // A pending wrap (column C + 1) shows the cursor in the last column.
  cursorRow_ = std::clamp(row, 1, grid_.rows());
  cursorColumn_ = std::clamp(column, 1, grid_.columns());
  cursorAttribute_ = attribute;
}

void TerminalDisplay::beep() {
  beginUpdate();
  render();  // the cells written before the beep show before it
  out_ += '\a';
  endUpdate();
}

void TerminalDisplay::render() {
  grid_.takeDirtyRuns([this](int row, int first, int last) {
    appendCells(out_, pen_, row, first, grid_.run(row, first, last), grid_.columns());
  });
}

void TerminalDisplay::hold() {
  // Only what a write would send is held: a flush with nothing new leaves
  // the cursor where the console output put it.
  const bool moved = placed_ != Placement{cursorRow_, cursorColumn_, cursorAttribute_};
  if (!moved && out_.empty() && !grid_.dirty()) return;
  heldBack_.store(true);
  if (pace_ != nullptr) pace_->hold();
}

void TerminalDisplay::flush() {
  if (pace_ != nullptr && !pace_->mayWrite()) {
    hold();
    return;
  }
  beginUpdate();
  heldBack_.store(false);
  takeIn();
  session_.write(out_.data(), out_.size());
  out_.clear();
  updated_ = 0;
  // A signal inside the next update finds where this flush left the cursor.
  prepareRestore();
  endUpdate();
}

void TerminalDisplay::update() {
  // At the pace, a change is turned into terminal output when it is written.
  if (pace_ != nullptr) {
    hold();
    return;
  }
  beginUpdate();
  takeIn();
  endUpdate();
}

void TerminalDisplay::takeIn() {
  render();
  // The cursor is placed again only when something was drawn or it moved:
  // bytes that others write straight to the terminal (the error report) then
  // go on from where the last of them left it.
  const Placement wanted{cursorRow_, cursorColumn_, cursorAttribute_};
  if (out_.size() != updated_ || placed_ != wanted) {
    appendColour(out_, pen_, cursorAttribute_);
    appendCursorMove(out_, pen_, cursorRow_, cursorColumn_);
    placed_ = wanted;
    consoleCursor_ = {cursorRow_, cursorColumn_};
    consoleWrapPending_ = false;
  }
  updated_ = out_.size();
  // Others (the error report, a shell) may move the terminal cursor once
  // this is written; held back or not, the bytes are the same.
  pen_.cursor.reset();
}

void TerminalDisplay::followConsoleOutput(uint8_t byte) {
  if (!followsConsole_ || !consoleCursor_) return;
  int& column = consoleCursor_->second;
  if (byte == '\r') {
    column = 1;
    consoleWrapPending_ = false;
  } else if (byte == '\n') {
    if (consoleLineFeed()) drawScrolledRow();
  } else if (byte >= 32 && byte != 127) {
    bool scrolled = false;
    if (consoleWrapPending_) {
      column = 1;
      consoleWrapPending_ = false;
      scrolled = consoleLineFeed();
    }
    // In the colours the last flush left in force.
    const uint8_t attribute = placed_ ? placed_->attribute : cursorAttribute_;
    grid_.show(consoleCursor_->first, column, Cell{byte, attribute});
    if (column < grid_.columns()) {
      ++column;
    } else {
      consoleWrapPending_ = true;
    }
    // The terminal wrapped and scrolled before it showed the byte: the row
    // it brought in is drawn with the byte in it.
    if (scrolled) drawScrolledRow();
  }
}

bool TerminalDisplay::consoleLineFeed() {
  auto& row = consoleCursor_->first;
  if (row < grid_.rows()) {
    ++row;
    return false;
  }
  // The whole screen scrolled (the region is always reset after a scroll).
  grid_.scrollUp(1, grid_.rows(), Cell{' ', cursorAttribute_});
  return true;
}

void TerminalDisplay::drawScrolledRow() {
  beginUpdate();
  pen_.cursor.reset();
  render();
  appendColour(out_, pen_, cursorAttribute_);
  // After a byte in the last column the drawn row leaves the wrap pending.
  if (!consoleWrapPending_) appendCursorMove(out_, pen_, grid_.rows(), consoleCursor_->second);
  session_.write(out_.data(), out_.size());
  out_.clear();
  pen_.cursor.reset();
  endUpdate();
}

void TerminalDisplay::endUpdate() {
  session_.leaveUpdate();
  // A continue that came during the update left its repaint here; one that
  // comes from now on repaints by itself.
  while (session_.takeWantedRepaint()) {
    repaint();
    session_.leaveUpdate();
  }
}

void TerminalDisplay::prepareRestore() {
  // The cursor goes back where the last flush left it.
  session_.prepareRestore(grid_.rows(), cursorRow_, cursorColumn_);
}

void TerminalDisplay::restore() {
  // Not begun, or already put back at a stop: nothing of ours to undo.
  if (!session_.begun() || session_.away()) return;
  if (session_.updating()) {
    session_.writePreparedRestore();
  } else {
    // Normally nothing is pending here; when something is, it goes first.
    // The cursor stays where it is, after whatever was written last.
    beginUpdate();
    session_.write(out_.data(), out_.size());
    out_.clear();
    updated_ = 0;
    pen_.attribute.reset();
    if (heldBack_.load()) {
      // Changes the pace held: every cell drawn, without allocating, and
      // the cursor where the next write would have put it.
      session_.repaint(grid_, RepaintCursor{cursorRow_, cursorColumn_, cursorAttribute_, false});
      pen_ = {};
      // Drawn: nothing of it is drawn again by a later flush or restore.
      grid_.takeDirtyRuns([](int, int, int) {});
      placed_ = Placement{cursorRow_, cursorColumn_, cursorAttribute_};
      heldBack_.store(false);
    }
    endUpdate();
    session_.write(calmBytes.data(), calmBytes.size());
  }
  if (apart_ && below_ == 0) {
    below_ = 1;
    char below[maxCursorMove + 1];
    std::size_t size = putCursorMove(below, grid_.rows(), 1);
    below[size++] = '\n';  // scrolls the screen up by one, in default colours
    session_.write(below, size);
  }
  session_.restoreSettings();
}

void TerminalDisplay::handOver() {
  restore();
  session_.setAway(true);
}

void TerminalDisplay::resume() {
  session_.setAway(false);
  below_ = 0;
  session_.resumeSettings();
  if (session_.updating()) {
    session_.wantRepaint();
    return;
  }
  beginUpdate();
  repaint();
  endUpdate();
}

void TerminalDisplay::repaint() {
  // Pending output goes first; the cells below cover it anyway.
  session_.write(out_.data(), out_.size());
  out_.clear();
  updated_ = 0;
  // The cursor where the terminal had it: after the console output followed
  // since the last flush, or where that flush placed it. A wrap pending in
  // the last column comes back by drawing that cell again.
  std::optional<RepaintCursor> cursor;
  if (placed_) {
    if (!consoleCursor_) {
      cursor = RepaintCursor{placed_->row, placed_->column, placed_->attribute, false};
    } else if (!consoleWrapPending_) {
      cursor =
          RepaintCursor{consoleCursor_->first, consoleCursor_->second, placed_->attribute, false};
    } else {
      cursor = RepaintCursor{consoleCursor_->first, grid_.columns(), placed_->attribute, true};
    }
  }
  session_.repaint(grid_, cursor);
  pen_ = {};
}

std::unique_ptr<Display> openDisplay(ScreenPace* pace) {
  int fd = -1;
  auto ownership = DescriptorOwnership::borrowed;
  if (showsScreen(STDOUT_FILENO)) {
    fd = STDOUT_FILENO;
  } else if (::isatty(STDOUT_FILENO) == 0) {
    // Standard output is redirected: colours and cursor moves still go to
    // the terminal the user is looking at. A dumb terminal on standard
    // output gets the screen's texts as plain text instead, as a file does,
    // and the cells stay in memory.
    fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && !showsScreen(fd)) {
      ::close(fd);
      fd = -1;
    }
    ownership = DescriptorOwnership::owned;
  }
  if (fd < 0) return std::make_unique<MemoryDisplay>(80, 25);

  // The cell grid keeps each dimension within its bounds.
  const TerminalSize size = terminalSize(fd).value_or(TerminalSize{80, 25});
  auto display = std::make_unique<TerminalDisplay>(fd, size.columns, size.rows, ownership,
                                                   SessionStart::later);
  if (fd == STDOUT_FILENO) {
    display->followsStandardOutput();
  } else {
    display->standsApartFromStandardOutput();
  }
  if (pace != nullptr) display->pacedBy(*pace);
  return display;
}

}  // namespace srcpage::posix
