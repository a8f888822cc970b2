// The run's hold on a terminal: its settings, its size, its restore and resume from signals.
#include "posix/TerminalSession.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "posix/FullWrite.h"
#include "posix/TerminalSettings.h"
#include "rules/CodePage437.h"

namespace srcpage::posix {

std::optional<TerminalSize> terminalSize(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return std::nullopt;
  }
  return TerminalSize{size.ws_col, size.ws_row};
}

bool showsScreen(int fd) {
  if (::isatty(fd) == 0) return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

TerminalSession::TerminalSession(int fd, DescriptorOwnership ownership)
    : fd_(fd), ownership_(ownership) {
  if (getTerminalSettings(fd_, savedSettings_) == 0) {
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
  }
}

void TerminalSession::begin() {
  // Marked first: a signal from here on puts the settings back, which is
  // harmless before they changed.
  begun_ = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // Started in the background, the change stops the process (SIGTTOU)
  // until it is in the foreground; the continue breaks the call off.
  if (haveSettings_) setTerminalSettings(fd_, TCSADRAIN, runSettings_);
}

TerminalSession::~TerminalSession() {
  if (ownership_ == DescriptorOwnership::owned) ::close(fd_);
}

void TerminalSession::write(const char* bytes, std::size_t size) const {
  // Handed over at a stop: the terminal is the shell's.
  if (away_ != 0) return;
  // What a terminal that takes nothing for a second does not get is dropped.
  (void)writeFully(fd_, bytes, size, OnWouldBlock::waitForSpace);
}

void TerminalSession::restoreSettings() const {
  if (haveSettings_ && begun_ != 0) setTerminalSettings(fd_, TCSADRAIN, savedSettings_);
}

void TerminalSession::resumeSettings() const {
  if (haveSettings_) setTerminalSettings(fd_, TCSADRAIN, runSettings_);
}

void TerminalSession::prepareRestore(int rows, int cursorRow, int cursorColumn) {
  int spare = 1 - restoreIndex_.load();
  RestoreBytes& next = restoreBytes_[spare];
  next.size = putRestoreBytes(next.bytes, rows, cursorRow, cursorColumn);
  restoreIndex_.store(spare);
}

void TerminalSession::writePreparedRestore() const {
  const RestoreBytes& bytes = restoreBytes_[restoreIndex_.load()];
  write(bytes.bytes, bytes.size);
}

void TerminalSession::repaint(const CellGrid& grid,
                              const std::optional<RepaintCursor>& cursor) const {
  // Built in a fixed buffer, without allocating: this runs in a signal
  // handler.
  char buffer[2048];
  std::size_t size = 0;
  auto put = [&](const char* bytes, std::size_t count) {
    if (size + count > sizeof buffer) {
      write(buffer, size);
      size = 0;
    }
    std::memcpy(buffer + size, bytes, count);
    size += count;
  };
  auto putMove = [&](int row, int column) {
    char move[maxCursorMove];
    put(move, putCursorMove(move, row, column));
  };
  auto putColour = [&](uint8_t attribute) {
    char sequence[maxColourSequence];
    put(sequence, putColourSequence(sequence, attribute));
  };
  auto putGlyph = [&](uint8_t character) {
    char glyph[rules::maxGlyphUtf8];
    put(glyph, rules::putGlyphUtf8(glyph, character));
  };
  put(hideCursorBytes.data(), hideCursorBytes.size());
  std::optional<uint8_t> attribute;
  for (int row = 1; row <= grid.rows(); ++row) {
    putMove(row, 1);
    for (const platform::Cell& cell : grid.run(row, 1, grid.columns())) {
      if (attribute != cell.attribute) putColour(cell.attribute);
      attribute = cell.attribute;
      putGlyph(cell.character);
    }
  }
  if (cursor) {
    putColour(cursor->attribute);
    putMove(cursor->row, cursor->column);
    if (cursor->redrawCell) putGlyph(grid.cell(cursor->row, cursor->column).character);
  }
  write(buffer, size);
}

}  // namespace srcpage::posix
