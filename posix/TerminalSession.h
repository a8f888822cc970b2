// The run's hold on a terminal: its settings, its size, its restore and resume from signals.
#pragma once

#include <termios.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "posix/AnsiRendering.h"
#include "posix/CellGrid.h"

namespace srcpage::posix {

/// Whether the display closes its file descriptor when it goes.
enum class DescriptorOwnership : uint8_t { borrowed, owned };

/// When the run's settings take hold: at construction, or at begin() once
/// whoever puts them back on a signal knows the display.
enum class SessionStart : uint8_t { now, later };

/// A terminal's size in columns and rows.
struct TerminalSize {
  int columns, rows;
};

/// The size the terminal on fd reports, if it reports one.
std::optional<TerminalSize> terminalSize(int fd);

/// Whether fd is a terminal that can show the screen's colours and cursor
/// moves: not one that TERM calls dumb (Emacs' shell, a plain serial line),
/// which takes plain text only, as a file does.
bool showsScreen(int fd);

/// Where a repaint leaves the cursor and in which colours. With redrawCell the
/// cell at the cursor is drawn again, which brings back a wrap pending there.
struct RepaintCursor {
  int row, column;
  uint8_t attribute;
  bool redrawCell;
};

/// The run's terminal settings (echo and line editing off) from begin()
/// until restoreSettings(), the writes to the terminal, and what a signal
/// handler needs: the restore bytes prepared beforehand, whether an update is
/// under way, and a repaint of every cell. Everything marked async-signal-safe
/// uses only write(2), poll(2) and tcsetattr, and allocates nothing.
class TerminalSession {
 public:
  TerminalSession(int fd, DescriptorOwnership ownership);

  /// The run's settings take hold; from now on restoreSettings() has
  /// something to put back.
  void begin();
  bool begun() const { return begun_ != 0; }

  /// Async-signal-safe: whether the terminal was handed over at a stop and
  /// not taken again. Meanwhile write() sends nothing.
  void setAway(bool away) { away_ = away ? 1 : 0; }
  bool away() const { return away_ != 0; }
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  int descriptor() const { return fd_; }

  /// Async-signal-safe: all of the bytes, unless the terminal is gone.
  void write(const char* bytes, std::size_t size) const;

  /// Async-signal-safe: the settings the terminal had before the run.
  void restoreSettings() const;
  /// Async-signal-safe: the run's settings again, after a stop.
  void resumeSettings() const;

  /// The bytes a signal inside the next update sends (see putRestoreBytes),
  /// made while no signal handler may read them.
  void prepareRestore(int rows, int cursorRow, int cursorColumn);
  /// Async-signal-safe: sends the bytes prepared last.
  void writePreparedRestore() const;

  // Around every change of what the terminal is sent, so that a signal
  // handler leaves it alone.
  void enterUpdate() {
    busy_ = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  void leaveUpdate() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    busy_ = 0;
  }
  bool updating() const { return busy_ != 0; }
  /// Async-signal-safe: for the update under way to repaint at its end.
  void wantRepaint() { repaintWanted_ = 1; }
  /// Outside an update: whether a repaint was wanted meanwhile; if so, an
  /// update for it is entered.
  bool takeWantedRepaint() {
    if (repaintWanted_ == 0) return false;
    enterUpdate();
    repaintWanted_ = 0;
    return true;
  }

  /// Async-signal-safe: every cell drawn again with the cursor hidden, then
  /// the cursor placed, if there is a placement.
  void repaint(const CellGrid& grid, const std::optional<RepaintCursor>& cursor) const;

 private:
  int fd_;
  DescriptorOwnership ownership_;
  bool haveSettings_ = false;
  volatile std::sig_atomic_t begun_ = 0;
  volatile std::sig_atomic_t away_ = 0;
  termios savedSettings_{};
  termios runSettings_{};

  // Two buffers, so that a signal arriving while one is made still finds a
  // whole one.
  struct RestoreBytes {
    char bytes[maxRestoreBytes];
    std::size_t size;
  };
  RestoreBytes restoreBytes_[2]{};
  std::atomic<int> restoreIndex_{0};
  volatile std::sig_atomic_t busy_ = 0;
  // A repaint that a continue asked for during an update.
  volatile std::sig_atomic_t repaintWanted_ = 0;
};

}  // namespace srcpage::posix
