// Runs a program in a real terminal for end-to-end tests: a private tmux
// server on a socket in its scratch folder, one window of one pane, no
// status line.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Scratch.h"

namespace srcpage::testsupport {

/// What to run in the pane; TmuxCommand{{"prog", "arg"}} is enough.
struct TmuxCommand {
  std::vector<std::string> argv = {};                   // run as it is, without a shell
  std::map<std::string, std::string> environment = {};  // set on top of the test's own
  std::vector<std::string> unset = {};                  // names taken out of the environment
  std::string workingDirectory = {};                    // empty: the test's current directory
};

/// A cell of the screen as tmux shows it. Colours are SGR numbers 0 to 15
/// (8 to 15 bright), or -1 for the terminal's default colour.
struct StyledCell {
  std::string glyph = " ";  // UTF-8
  int foreground = -1;
  int background = -1;
  bool blink = false;
  /// The PC attribute these colours stand for (ANSI red and blue bits
  /// swapped back), or -1 when a colour is the terminal's default or the
  /// background is bright.
  int pcAttribute() const;
};

/// One tmux server, killed with every process of its panes when the object
/// goes, or by the leftovers guard when the test process is killed. After the command ends its
/// pane stays, unchanged, so that the screen and the exit status can still be
/// read. Every call fails the running test (ADD_FAILURE) when tmux itself fails.
class Tmux {
 public:
  explicit Tmux(int columns = 80, int rows = 25);
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  /// Starts the command in the pane; the server starts with the first one. A
  /// later call replaces whatever runs in the pane (the screen is kept).
  void run(const TmuxCommand& command);

  /// The screen as text, one line per row ('\n' after each), trailing blanks cut.
  std::string capture() const;
  /// The same with the colours as SGR sequences (capture-pane -e).
  std::string captureEscapes() const;
  /// The screen with its colours, parsed from captureEscapes(): rows() rows
  /// of columns() cells (cells tmux leaves out take the colours then in force).
  std::vector<std::vector<StyledCell>> styledScreen() const;
  /// One row (1-based) as text, padded with blanks to `columns` characters.
  std::string row(int row) const;
  /// How many cells of a row, from the left, hold something written: tmux
  /// leaves out the trailing cells that were erased (the terminal chose their
  /// colour, and capture-pane does not show it) or never touched.
  int writtenCells(int row) const;

  /// Polls the screen until the text shows; false when time runs out or the
  /// command ended without showing it.
  bool waitForText(std::string_view text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  /// Polls until the command has ended; its exit status (128 + N after signal
  /// N), or nothing when time runs out.
  std::optional<int> waitForExit(
      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  bool running() const;

  /// Keys by tmux name ("Enter", "C-c", "a").
  void sendKeys(const std::vector<std::string>& keys) const;
  /// Text typed as it stands (send-keys -l).
  void sendText(std::string_view text) const;

  /// The terminal cursor: 1-based row and column.
  std::pair<int, int> cursor() const;
  /// Whether the terminal cursor is shown (tmux says no once the command has
  /// ended: ask while it runs).
  bool cursorVisible() const;

  /// Runs any tmux command against this server; its standard output.
  std::string command(const std::vector<std::string>& arguments) const;

  /// Kills the server now (the destructor does it too).
  void kill();

  int columns() const { return columns_; }
  int rows() const { return rows_; }

 private:
  std::string format(std::string_view variables) const;
  /// One row as capture-pane gives it, and its length in characters.
  std::string writtenRow(int row, int& characters) const;
  /// Where the command's exit status is written when it ends.
  std::string statusPath() const;

  int columns_;
  int rows_;
  ScratchDirectory scratch_{"srcpage-tmux"};  // config, socket, script, status, panes
  std::string directory_;                     // its path
  std::string socket_;
  bool started_ = false;
};

}  // namespace srcpage::testsupport
