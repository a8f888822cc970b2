#include "posix/TerminalDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "rules/CodePage437.h"

namespace srcpage::posix {

using namespace platform;

namespace {

// Clean cells shorter than this between two dirty runs are sent again rather
// than jumped over: a cursor move costs about as many bytes.
constexpr int bridgeGap = 4;

constexpr int maxDimension = 255;

// PC colour bits are blue, green, red; ANSI numbers them red, green, blue.
int ansiColour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

void appendNumber(std::string& out, int n) { out += std::to_string(n); }

// Writes without allocating, for restore(); gives up on a terminal that is gone.
void writeFully(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t done = ::write(fd, bytes, size);
    if (done > 0) {
      bytes += done;
      size -= static_cast<std::size_t>(done);
    } else if (done < 0 && errno == EINTR) {
      continue;
    } else if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd wait{fd, POLLOUT, 0};
      int ready = ::poll(&wait, 1, 1000);
      if (ready < 0 && errno == EINTR) continue;  // a signal is no reason to drop the rest
      if (ready <= 0) return;
    } else {
      return;
    }
  }
}

// Formats a decimal into a fixed buffer, for the bytes restore() sends.
std::size_t putNumber(char* at, int n) {
  char digits[8];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && count < sizeof digits);
  for (std::size_t i = 0; i < count; ++i) at[i] = digits[count - 1 - i];
  return count;
}

constexpr char showCursor[] = "\033[?25h";

std::size_t putText(char* at, const char* text) {
  std::size_t length = std::strlen(text);
  std::memcpy(at, text, length);
  return length;
}

}  // namespace

TerminalDisplay::TerminalDisplay(int fd, int columns, int rows, DescriptorOwnership ownership)
    : fd_(fd),
      ownership_(ownership),
      columns_(std::clamp(columns, 1, maxDimension)),
      rows_(std::clamp(rows, 1, maxDimension)),
      cells_(static_cast<std::size_t>(columns_ * rows_)),
      dirty_(cells_.size(), 0),
      rowDirty_(static_cast<std::size_t>(rows_), 0) {
  out_.reserve(static_cast<std::size_t>(columns_ * rows_ * 4));
  for (std::size_t attribute = 0; attribute < colourSequences_.size(); ++attribute) {
    colourSequences_[attribute] = colourSequence(static_cast<uint8_t>(attribute));
  }
  if (::tcgetattr(fd_, &savedSettings_) == 0) {
    haveSettings_ = true;
    // Keys typed during the run must not echo onto the screen; signals from
    // the keyboard still work.
    termios quiet = savedSettings_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    // Ctrl-C ends the run with the terminal put back; Ctrl-Z and Ctrl-\ would
    // stop or kill it with the cursor still hidden, so they are keys here.
    quiet.c_cc[VSUSP] = _POSIX_VDISABLE;
    quiet.c_cc[VQUIT] = _POSIX_VDISABLE;
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    runSettings_ = quiet;
    ::tcsetattr(fd_, TCSADRAIN, &quiet);
  }
  prepareRestore();
  static constexpr char hideCursor[] = "\033[?25l";
  writeAll(hideCursor, sizeof hideCursor - 1);
}

TerminalDisplay::~TerminalDisplay() {
  flush();
  restore();
  if (ownership_ == DescriptorOwnership::owned) ::close(fd_);
}

Cell TerminalDisplay::cell(int row, int column) const {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return {};
  return cells_[index(row, column)];
}

void TerminalDisplay::markDirty(int row, int first, int last) {
  std::fill(dirty_.begin() + static_cast<std::ptrdiff_t>(index(row, first)),
            dirty_.begin() + static_cast<std::ptrdiff_t>(index(row, last)) + 1, 1);
  rowDirty_[static_cast<std::size_t>(row - 1)] = 1;
}

void TerminalDisplay::writeCells(int row, int column, std::span<const Cell> cells) {
  if (row < 1 || row > rows_ || column < 1 || column > columns_ || cells.empty()) return;
  auto count = std::min<std::size_t>(cells.size(), static_cast<std::size_t>(columns_ - column + 1));
  std::copy_n(cells.begin(), count,
              cells_.begin() + static_cast<std::ptrdiff_t>(index(row, column)));
  markDirty(row, column, column + static_cast<int>(count) - 1);
}

void TerminalDisplay::fillRows(int top, int bottom, Cell fill) {
  top = std::max(top, 1);
  bottom = std::min(bottom, rows_);
  for (int row = top; row <= bottom; ++row) {
    std::fill_n(cells_.begin() + static_cast<std::ptrdiff_t>(index(row, 1)), columns_, fill);
    markDirty(row, 1, columns_);
  }
}

void TerminalDisplay::scrollUp(int top, int bottom, Cell fill) {
  top = std::max(top, 1);
  bottom = std::min(bottom, rows_);
  if (top > bottom) return;
  if (top == bottom) {
    fillRows(top, bottom, fill);
    return;
  }
  // The terminal scrolls what it shows, so it must show the cells first.
  beginUpdate();
  render();
  out_ += "\033[";
  appendNumber(out_, top);
  out_ += ';';
  appendNumber(out_, bottom);
  out_ += 'r';
  terminalCursor_.reset();  // setting the region homes the cursor
  moveTo(bottom, 1);
  out_ += '\n';
  // The whole screen again, with its bounds: some emulators take a bare
  // ESC [ r as no change.
  out_ += "\033[1;";
  appendNumber(out_, rows_);
  out_ += 'r';
  terminalCursor_ = {1, 1};  // so does resetting it

  auto first = cells_.begin() + static_cast<std::ptrdiff_t>(index(top, 1));
  auto end = cells_.begin() + static_cast<std::ptrdiff_t>(index(bottom, columns_)) + 1;
  std::copy(first + columns_, end, first);
  std::fill(end - columns_, end, fill);
  // Nothing else is dirty after the render; the row scrolled in is repainted,
  // since terminals differ in the colour they clear it with.
  markDirty(bottom, 1, columns_);
  endUpdate();
}

void TerminalDisplay::setCursor(int row, int column, uint8_t attribute) {
  // A pending wrap (column C + 1) shows the cursor in the last column.
  cursorRow_ = std::clamp(row, 1, rows_);
  cursorColumn_ = std::clamp(column, 1, columns_);
  cursorAttribute_ = attribute;
}

void TerminalDisplay::beep() {
  beginUpdate();
  render();  // the cells written before the beep show before it
  out_ += '\a';
  endUpdate();
}

std::string TerminalDisplay::colourSequence(uint8_t attribute) {
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  std::string sequence = "\033[0;";
  if ((attribute & 0x80) != 0) sequence += "5;";
  appendNumber(sequence, (foreground & 8) != 0 ? 90 + ansiColour(foreground & 7)
                                               : 30 + ansiColour(foreground));
  sequence += ';';
  appendNumber(sequence, 40 + ansiColour(background));
  sequence += 'm';
  return sequence;
}

void TerminalDisplay::moveTo(int row, int column) {
  if (terminalCursor_ == std::pair{row, column}) return;
  out_ += "\033[";
  appendNumber(out_, row);
  out_ += ';';
  appendNumber(out_, column);
  out_ += 'H';
  terminalCursor_ = {row, column};
}

void TerminalDisplay::selectAttribute(uint8_t attribute) {
  if (terminalAttribute_ == attribute) return;
  out_ += colourSequence(attribute);
  terminalAttribute_ = attribute;
}

void TerminalDisplay::renderRun(int row, int first, int last) {
  // Blanks are painted as glyphs like any other cell: a terminal's erase or
  // repeat is not known everywhere, or does not keep the foreground colour.
  moveTo(row, first);
  for (int column = first; column <= last;) {
    std::size_t at = index(row, column);
    selectAttribute(cells_[at].attribute);
    // ASCII in the colours just selected is its own glyph: such a run goes
    // in one piece.
    char ascii[maxDimension];
    std::size_t count = 0;
    for (; column <= last && cells_[at].attribute == *terminalAttribute_ &&
           cells_[at].character >= ' ' && cells_[at].character <= '~';
         ++column, ++at) {
      ascii[count++] = static_cast<char>(cells_[at].character);
      dirty_[at] = 0;
    }
    if (count > 0) {
      out_.append(ascii, count);
      continue;
    }
    rules::appendGlyphUtf8(out_, cells_[at].character);
    dirty_[at] = 0;
    ++column;
  }
  // After the last column the terminal waits to wrap: its cursor is nowhere.
  if (last == columns_) {
    terminalCursor_.reset();
  } else {
    terminalCursor_ = {row, last + 1};
  }
}

void TerminalDisplay::render() {
  for (int row = 1; row <= rows_; ++row) {
    if (rowDirty_[static_cast<std::size_t>(row - 1)] == 0) continue;
    rowDirty_[static_cast<std::size_t>(row - 1)] = 0;
    const uint8_t* rowCells = dirty_.data() + index(row, 1);
    int column = 1;
    while (column <= columns_) {
      const void* found =
          std::memchr(rowCells + column - 1, 1, static_cast<std::size_t>(columns_ - column + 1));
      if (found == nullptr) break;
      int first = static_cast<int>(static_cast<const uint8_t*>(found) - rowCells) + 1;
      int last = first;
      column = first;
      for (int next = column + 1; next <= columns_ && next - last <= bridgeGap; ++next) {
        if (dirty_[index(row, next)] != 0) last = next;
      }
      renderRun(row, first, last);
      column = last + 1;
    }
  }
}

void TerminalDisplay::flush() {
  update();
  beginUpdate();
  writeFully(fd_, out_.data(), out_.size());
  out_.clear();
  updated_ = 0;
  // A signal inside the next update finds where this flush left the cursor.
  prepareRestore();
  endUpdate();
}

void TerminalDisplay::update() {
  beginUpdate();
  render();
  // The cursor is placed again only when something was drawn or it moved:
  // bytes that others write straight to the terminal (the error report) then
  // go on from where the last of them left it.
  const Placement wanted{cursorRow_, cursorColumn_, cursorAttribute_};
  if (out_.size() != updated_ || placed_ != wanted) {
    selectAttribute(cursorAttribute_);
    moveTo(cursorRow_, cursorColumn_);
    placed_ = wanted;
    consoleCursor_ = {cursorRow_, cursorColumn_};
    consoleWrapPending_ = false;
  }
  updated_ = out_.size();
  // Others (the error report, a shell) may move the terminal cursor once
  // this is written; held back or not, the bytes are the same.
  terminalCursor_.reset();
  endUpdate();
}

void TerminalDisplay::followConsoleOutput(uint8_t byte) {
  if (!followsConsole_ || !consoleCursor_) return;
  int& column = consoleCursor_->second;
  if (byte == '\r') {
    column = 1;
    consoleWrapPending_ = false;
  } else if (byte == '\n') {
    consoleLineFeed();
  } else if (byte >= 32 && byte != 127) {
    if (consoleWrapPending_) {
      column = 1;
      consoleWrapPending_ = false;
      consoleLineFeed();
    }
    // In the colours the last flush left in force.
    const uint8_t attribute = placed_ ? placed_->attribute : cursorAttribute_;
    cells_[index(consoleCursor_->first, column)] = Cell{byte, attribute};
    if (column < columns_) {
      ++column;
    } else {
      consoleWrapPending_ = true;
    }
  }
}

void TerminalDisplay::consoleLineFeed() {
  auto& [row, column] = *consoleCursor_;
  if (row < rows_) {
    ++row;
    return;
  }
  // The whole screen scrolled (the region is always reset after a scroll).
  beginUpdate();
  std::copy(cells_.begin() + columns_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - columns_, cells_.end(), Cell{' ', cursorAttribute_});
  terminalCursor_.reset();
  markDirty(rows_, 1, columns_);
  render();
  selectAttribute(cursorAttribute_);
  moveTo(rows_, column);
  writeFully(fd_, out_.data(), out_.size());
  out_.clear();
  terminalCursor_.reset();
  endUpdate();
}

void TerminalDisplay::beginUpdate() {
  busy_ = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void TerminalDisplay::endUpdate() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  busy_ = 0;
  // A continue that came during the update left its repaint here; one that
  // comes from now on repaints by itself.
  while (repaintWanted_ != 0) {
    beginUpdate();
    repaintWanted_ = 0;
    repaint();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    busy_ = 0;
  }
}

void TerminalDisplay::writeAll(const char* bytes, std::size_t size) {
  writeFully(fd_, bytes, size);
}

void TerminalDisplay::prepareRestore() {
  // For a signal that cuts an update short: cancel the sequence it broke off,
  // reset the colours and the scroll region (which homes the cursor) and put
  // the cursor back where the last flush left it.
  int spare = 1 - restoreIndex_.load();
  RestoreBytes& next = restoreBytes_[spare];
  std::size_t size = putText(next.bytes, "\x18\033[0m\033[1;");
  size += putNumber(next.bytes + size, rows_);
  size += putText(next.bytes + size, "r\033[");
  size += putNumber(next.bytes + size, cursorRow_);
  next.bytes[size++] = ';';
  size += putNumber(next.bytes + size, cursorColumn_);
  next.bytes[size++] = 'H';
  size += putText(next.bytes + size, showCursor);
  next.size = size;
  restoreIndex_.store(spare);
}

void TerminalDisplay::restore() {
  if (busy_ != 0) {
    const RestoreBytes& bytes = restoreBytes_[restoreIndex_.load()];
    writeFully(fd_, bytes.bytes, bytes.size);
  } else {
    // Normally nothing is pending here; when something is, it goes first.
    // The cursor stays where it is, after whatever was written last.
    beginUpdate();
    writeFully(fd_, out_.data(), out_.size());
    out_.clear();
    updated_ = 0;
    terminalAttribute_.reset();
    endUpdate();
    static constexpr char calm[] = "\033[0m\033[?25h";
    writeFully(fd_, calm, sizeof calm - 1);
  }
  // A signal may break it off (the continue after a SIGTTOU stop in the background).
  while (haveSettings_ && ::tcsetattr(fd_, TCSADRAIN, &savedSettings_) != 0 && errno == EINTR) {
  }
}

void TerminalDisplay::resume() {
  if (haveSettings_) ::tcsetattr(fd_, TCSADRAIN, &runSettings_);
  if (busy_ != 0) {
    repaintWanted_ = 1;
    return;
  }
  beginUpdate();
  repaint();
  endUpdate();
}

void TerminalDisplay::repaint() {
  // Built in a fixed buffer, without allocating: this runs in a signal
  // handler.
  char buffer[2048];
  std::size_t size = 0;
  auto put = [&](const char* bytes, std::size_t count) {
    if (size + count > sizeof buffer) {
      writeFully(fd_, buffer, size);
      size = 0;
    }
    std::memcpy(buffer + size, bytes, count);
    size += count;
  };
  auto putMove = [&](int row, int column) {
    char move[24];
    std::size_t length = putText(move, "\033[");
    length += putNumber(move + length, row);
    move[length++] = ';';
    length += putNumber(move + length, column);
    move[length++] = 'H';
    put(move, length);
  };
  auto putColour = [&](uint8_t attribute) {
    const std::string& sequence = colourSequences_[attribute];
    put(sequence.data(), sequence.size());
  };
  // Pending output goes first; the cells below cover it anyway.
  writeFully(fd_, out_.data(), out_.size());
  out_.clear();
  updated_ = 0;
  static constexpr char hideCursor[] = "\033[?25l";
  put(hideCursor, sizeof hideCursor - 1);
  std::optional<uint8_t> attribute;
  for (int row = 1; row <= rows_; ++row) {
    putMove(row, 1);
    for (int column = 1; column <= columns_; ++column) {
      const Cell& cell = cells_[index(row, column)];
      if (attribute != cell.attribute) putColour(cell.attribute);
      attribute = cell.attribute;
      char glyph[rules::maxGlyphUtf8];
      std::size_t length = rules::putGlyphUtf8(glyph, cell.character);
      put(glyph, length);
    }
  }
  // The cursor where the terminal had it: after the console output followed
  // since the last flush, or where that flush placed it. A wrap pending in
  // the last column comes back by drawing that cell again.
  if (placed_) {
    putColour(placed_->attribute);
    if (!consoleCursor_) {
      putMove(placed_->row, placed_->column);
    } else if (!consoleWrapPending_) {
      putMove(consoleCursor_->first, consoleCursor_->second);
    } else {
      putMove(consoleCursor_->first, columns_);
      char glyph[rules::maxGlyphUtf8];
      put(glyph,
          rules::putGlyphUtf8(glyph, cells_[index(consoleCursor_->first, columns_)].character));
    }
  }
  writeFully(fd_, buffer, size);
  terminalCursor_.reset();
  terminalAttribute_.reset();
}

std::unique_ptr<Display> openDisplay() {
  int fd = -1;
  auto ownership = DescriptorOwnership::borrowed;
  if (::isatty(STDOUT_FILENO) != 0) {
    fd = STDOUT_FILENO;
  } else {
    // Standard output is redirected: colours and cursor moves still go to
    // the terminal the user is looking at.
    fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && ::isatty(fd) == 0) {
      ::close(fd);
      fd = -1;
    }
    ownership = DescriptorOwnership::owned;
  }
  if (fd < 0) return std::make_unique<MemoryDisplay>(80, 25);

  int columns = 80;
  int rows = 25;
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = std::min<int>(size.ws_col, maxDimension);
    rows = std::min<int>(size.ws_row, maxDimension);
  }
  auto display = std::make_unique<TerminalDisplay>(fd, columns, rows, ownership);
  if (fd == STDOUT_FILENO) display->followsStandardOutput();
  return display;
}

}  // namespace srcpage::posix
