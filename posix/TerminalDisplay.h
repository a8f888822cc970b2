// The display the program draws on: the cells of a terminal, kept and sent as they change.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/Display.h"
#include "posix/AnsiRendering.h"
#include "posix/CellGrid.h"
#include "posix/ScreenPace.h"
#include "posix/TerminalSession.h"

namespace srcpage::posix {

/// A display on a terminal reached through a file descriptor. The cells live
/// in memory (cell() reads them back); changes are turned into terminal
/// output and written in one write per flush(). When the descriptor is a
/// terminal its echo and line editing are off until restore().
class TerminalDisplay : public platform::Display {
 public:
  TerminalDisplay(int fd, int columns, int rows,
                  DescriptorOwnership ownership = DescriptorOwnership::borrowed,
                  SessionStart start = SessionStart::now);

  /// With SessionStart::later: the run's settings and the hidden cursor.
  void begin();
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  int columns() const override { return grid_.columns(); }
  int rows() const override { return grid_.rows(); }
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
  /// The terminal gets none of standard output (it is redirected): the
  /// screen is all it shows of the run, so that restore() leaves its cursor
  /// at the start of a line below it, where the shell goes on.
  void standsApartFromStandardOutput() { apart_ = true; }
  /// From now on a flush writes only when the pace lets it; until then the
  /// changes wait in the cells, not yet turned into terminal output. A
  /// scroll then moves the cells alone, and the write draws them.
  void pacedBy(ScreenPace& pace) { pace_ = &pace; }
  void beep() override;
  void flush() override;
  void update() override;
  /// Async-signal-safe: only write(2) and tcsetattr, no allocation. The
  /// cursor stays where the last output left it, unless a signal cut an
  /// update short.
  void restore() override;

  /// Async-signal-safe, at a stop: restore(), and nothing is drawn until
  /// resume().
  void handOver();

  /// Async-signal-safe, after a stop: the run's terminal settings and hidden
  /// cursor again, every cell repainted (the console output followed among
  /// them) and the cursor where the terminal had it. Deferred to the end of
  /// an update that the signal cut short.
  void resume();
  int descriptor() const { return session_.descriptor(); }

  /// The SGR sequence that selects a PC attribute's colours.
  static std::string colourSequence(uint8_t attribute) { return posix::colourSequence(attribute); }

 private:
  void render();
  void takeIn();
  void hold();
  void prepareRestore();
  void repaint();
  // The console output's line feed: true when it scrolled the screen,
  // whose new bottom row drawScrolledRow() then draws.
  bool consoleLineFeed();
  void drawScrolledRow();
  // Around every change of out_ and of what the terminal shows; the end
  // does a repaint that a continue asked for meanwhile.
  void beginUpdate() { session_.enterUpdate(); }
  void endUpdate();

  TerminalSession session_;
  CellGrid grid_;
  std::string out_;          // terminal output not yet written
  std::size_t updated_ = 0;  // the size of out_ after the last update

  // Where the terminal's cursor is and which colours it draws in. The cursor
  // is unknown after a write in the last column (pending wrap) and after
  // every flush, since others may write to the terminal in between.
  TerminalPen pen_;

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

  bool apart_ = false;
  // The cursor went below the screen since the last resume: once is enough.
  volatile std::sig_atomic_t below_ = 0;

  ScreenPace* pace_ = nullptr;
  // Changes wait for the pace; a signal's restore draws them.
  std::atomic<bool> heldBack_{false};
};

/// Opens the display for the run. A terminal display draws every cell as its
/// code page 437 glyph in SGR colours, at pace's pace when one is given; once
/// whoever puts the terminal back knows it, begin() hides the cursor and takes
/// the settings.
std::unique_ptr<platform::Display> openDisplay(ScreenPace* pace = nullptr);

}  // namespace srcpage::posix
