// The display the program draws on: a terminal when one is reachable
// (standard output, otherwise /dev/tty), else cells kept in memory.
#pragma once

#include <termios.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Display.h"

namespace srcpage::posix {

/// Whether the display closes its file descriptor when it goes.
enum class DescriptorOwnership : uint8_t { borrowed, owned };

/// A display on a terminal reached through a file descriptor. The cells live
/// in memory (cell() reads them back); changes are turned into terminal
/// output and written in one write per flush(). When the descriptor is a
/// terminal its echo and line editing are off until restore().
class TerminalDisplay : public platform::Display {
 public:
  TerminalDisplay(int fd, int columns, int rows,
                  DescriptorOwnership ownership = DescriptorOwnership::borrowed);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  int columns() const override { return columns_; }
  int rows() const override { return rows_; }
  int startRow() const override { return 1; }
  int startColumn() const override { return 1; }
  platform::Cell cell(int row, int column) const override;
  void writeCells(int row, int column, std::span<const platform::Cell> cells) override;
  void fillRows(int top, int bottom, platform::Cell fill) override;
  void scrollUp(int top, int bottom, platform::Cell fill) override;
  void setCursor(int row, int column, uint8_t attribute) override;
  /// The byte's character goes into the cells where the terminal shows it,
  /// so that a repaint shows it again. A line feed on the last row scrolls
  /// the terminal: the row it brings in is painted in the cursor's colours,
  /// which a terminal without back-colour erase would leave in its default
  /// ones. Only once followsStandardOutput() was called.
  void followConsoleOutput(uint8_t byte) override;
  /// The console output (standard output) reaches this display's terminal.
  void followsStandardOutput() { followsConsole_ = true; }
  void beep() override;
  void flush() override;
  void update() override;
  /// Async-signal-safe: only write(2) and tcsetattr, no allocation. The
  /// cursor stays where the last output left it, unless a signal cut an
  /// update short.
  void restore() override;

  /// Async-signal-safe, after a stop: the run's terminal settings and hidden
  /// cursor again, every cell repainted (the console output followed among
  /// them) and the cursor where the terminal had it. Deferred to the end of
  /// an update that the signal cut short.
  void resume();
  int descriptor() const { return fd_; }

  /// The SGR sequence that selects a PC attribute's colours.
  static std::string colourSequence(uint8_t attribute);

 private:
  std::size_t index(int row, int column) const {
    return static_cast<std::size_t>((row - 1) * columns_ + (column - 1));
  }
  void markDirty(int row, int first, int last);
  void render();
  void renderRun(int row, int first, int last);
  void moveTo(int row, int column);
  void selectAttribute(uint8_t attribute);
  void prepareRestore();
  void repaint();
  void writeAll(const char* bytes, std::size_t size);
  void consoleLineFeed();
  // Around every change of out_ and of what the terminal shows; the end
  // does a repaint that a continue asked for meanwhile.
  void beginUpdate();
  void endUpdate();

  int fd_;
  DescriptorOwnership ownership_;
  int columns_;
  int rows_;
  std::vector<platform::Cell> cells_;
  std::vector<uint8_t> dirty_;     // per cell: changed since the last render
  std::vector<uint8_t> rowDirty_;  // per row: some cell of it is dirty
  std::string out_;                // terminal output not yet written
  std::size_t updated_ = 0;        // the size of out_ after the last update

  // Where the terminal's cursor is and which colours it draws in. The cursor
  // is unknown after a write in the last column (pending wrap) and after
  // every flush, since others may write to the terminal in between.
  std::optional<std::pair<int, int>> terminalCursor_;
  std::optional<uint8_t> terminalAttribute_;

  // Where the last flush placed the cursor, and in which colours.
  struct Placement {
    int row, column;
    uint8_t attribute;
    friend bool operator==(const Placement&, const Placement&) = default;
  };
  std::optional<Placement> placed_;

  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  uint8_t cursorAttribute_ = 7;

  // Where the console output has moved the terminal cursor since a flush
  // last placed it, and whether its next character wraps first.
  bool followsConsole_ = false;
  std::optional<std::pair<int, int>> consoleCursor_;
  bool consoleWrapPending_ = false;

  bool haveSettings_ = false;
  termios savedSettings_{};
  termios runSettings_{};

  // Every attribute's colour sequence, made beforehand: resume() runs in a
  // signal handler and must not allocate.
  std::array<std::string, 256> colourSequences_;
  // A repaint that a continue asked for during an update.
  volatile std::sig_atomic_t repaintWanted_ = 0;

  // The end-of-run bytes, in two buffers so that a signal arriving during an
  // update still finds a whole one.
  struct RestoreBytes {
    char bytes[48];
    std::size_t size;
  };
  RestoreBytes restoreBytes_[2]{};
  std::atomic<int> restoreIndex_{0};
  // Set while out_ changes or is written, so that restore() from a signal
  // handler leaves it alone.
  volatile std::sig_atomic_t busy_ = 0;
};

/// Opens the display for the run. A terminal display hides the cursor at
/// once and draws every cell as its code page 437 glyph in SGR colours.
std::unique_ptr<platform::Display> openDisplay();

}  // namespace srcpage::posix
