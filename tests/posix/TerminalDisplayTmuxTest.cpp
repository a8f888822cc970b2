// The terminal display in a real terminal: the driver program draws through
// openDisplay() inside tmux, and the test reads tmux's screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/Scratch.h"
#include "support/Tmux.h"

namespace srcpage::posix {
namespace {

using testsupport::readFile;
using testsupport::ScratchDirectory;
using testsupport::StyledCell;
using testsupport::Tmux;
using testsupport::TmuxCommand;

// Attributes: light grey on blue, yellow on blue, bright white on red.
constexpr int greyOnBlue = 0x17;
constexpr int yellowOnBlue = 0x1E;
constexpr int whiteOnRed = 0x4F;

// The driver with its operations; the shell waits after it so that tmux
// still reports the cursor as the display left it.
TmuxCommand driver(std::vector<std::string> operations, std::string redirect = "") {
  std::string script = "\"$0\" \"$@\"" + redirect + "; printf DONE; sleep 60";
  TmuxCommand command{{"/bin/sh", "-c", script, DISPLAY_DRIVER}};
  command.argv.insert(command.argv.end(), operations.begin(), operations.end());
  return command;
}

std::string rowText(const std::vector<StyledCell>& row) {
  std::string text;
  for (const auto& cell : row) text += cell.glyph;
  return text;
}

TEST(TerminalDisplayInTmux, TextLandsInItsCellsAndColoursAndTheCursorIsHiddenUntilTheEnd) {
  Tmux tmux;
  tmux.run(driver({"fill",    "1",   "25", std::to_string(greyOnBlue),               //
                   "text",    "3",   "5",  std::to_string(yellowOnBlue), "Hello",    //
                   "text",    "25",  "75", std::to_string(whiteOnRed),   "bottom!",  // '!' clipped
                   "cursor",  "10",  "20", std::to_string(yellowOnBlue),             //
                   "console", "ERR", "key"}));
  ASSERT_TRUE(tmux.waitForText("ERR")) << tmux.capture();
  EXPECT_FALSE(tmux.cursorVisible());
  // Bytes written past the display land at its cursor, in its colours.
  auto screen = tmux.styledScreen();
  EXPECT_EQ(rowText(screen[9]).substr(19, 3), "ERR");
  EXPECT_EQ(screen[9][19].pcAttribute(), yellowOnBlue);

  tmux.sendText("typed");  // not echoed: the driver reads one key and ends
  ASSERT_TRUE(tmux.waitForText("DONE")) << tmux.capture();
  screen = tmux.styledScreen();
  EXPECT_EQ(rowText(screen[2]), "    Hello" + std::string(71, ' '));
  EXPECT_EQ(rowText(screen[24]), std::string(74, ' ') + "bottom");
  struct Expected {
    int row, column, attribute;
  } cells[] = {{1, 1, greyOnBlue},   {3, 4, greyOnBlue},   {3, 5, yellowOnBlue},
               {3, 9, yellowOnBlue}, {3, 10, greyOnBlue},  {25, 75, whiteOnRed},
               {25, 80, whiteOnRed}, {24, 80, greyOnBlue}, {25, 74, greyOnBlue}};
  for (auto [row, column, attribute] : cells) {
    SCOPED_TRACE(testing::Message() << row << "," << column);
    EXPECT_EQ(screen[row - 1][column - 1].pcAttribute(), attribute);
  }
  // Colours reset, cursor shown after the last bytes written.
  EXPECT_TRUE(tmux.cursorVisible());
  EXPECT_EQ(rowText(screen[9]).substr(19, 8), "ERRDONE ") << tmux.capture();
  EXPECT_EQ(screen[9][22].foreground, -1);
  EXPECT_EQ(screen[9][22].background, -1);
  EXPECT_EQ(tmux.capture().find("typed"), std::string::npos) << tmux.capture();
}

TEST(TerminalDisplayInTmux, ScrollingTheViewLeavesTheLastRowAsItWas) {
  Tmux tmux;
  tmux.run(driver({"fill",   "1",  "25", std::to_string(greyOnBlue),              //
                   "text",   "1",  "1",  std::to_string(greyOnBlue),   "first",   //
                   "text",   "2",  "1",  std::to_string(greyOnBlue),   "second",  //
                   "text",   "24", "1",  std::to_string(greyOnBlue),   "row 24",  //
                   "text",   "25", "1",  std::to_string(yellowOnBlue), "status",  //
                   "scroll", "1",  "24", std::to_string(whiteOnRed),              //
                   "text",   "24", "1",  std::to_string(whiteOnRed),   "new",    "key"}));
  ASSERT_TRUE(tmux.waitForText("new")) << tmux.capture();
  auto screen = tmux.styledScreen();
  EXPECT_EQ(rowText(screen[0]).substr(0, 6), "second");
  EXPECT_EQ(rowText(screen[22]).substr(0, 6), "row 24");
  EXPECT_EQ(rowText(screen[23]), "new" + std::string(77, ' '));
  EXPECT_EQ(rowText(screen[24]), "status" + std::string(74, ' '));
  for (int column : {1, 4, 80}) {
    SCOPED_TRACE(column);
    EXPECT_EQ(screen[23][column - 1].pcAttribute(), whiteOnRed) << "the new row is painted";
    EXPECT_EQ(screen[24][column - 1].pcAttribute(), column <= 6 ? yellowOnBlue : greyOnBlue);
  }
  tmux.sendKeys({"q"});
  ASSERT_TRUE(tmux.waitForText("DONE"));
}

// The terminals the display is checked in: tmux itself, and GNU screen inside
// it, which by default clears rows to its default colours rather than the
// colours in force (no back-colour erase); tmux shows what screen draws.
struct Terminal {
  std::string name;
  /// The command as this terminal runs it.
  TmuxCommand (*wrap)(TmuxCommand command, const ScratchDirectory& scratch);
};

TmuxCommand inScreen(TmuxCommand command, const ScratchDirectory& scratch) {
  std::filesystem::create_directory(scratch.file("screens"));
  std::filesystem::permissions(scratch.file("screens"), std::filesystem::perms::owner_all);
  // Without autodetach, screen's own session ends with its window's terminal.
  testsupport::writeFile(scratch.file("screenrc"),
                         "startup_message off\ndefbce off\nhardstatus off\nautodetach off\n");
  command.argv.insert(command.argv.begin(), {"screen", "-c", scratch.file("screenrc").string()});
  command.environment["SCREENDIR"] = scratch.file("screens").string();
  return command;
}

std::vector<Terminal> terminals() {
  std::vector<Terminal> found = {
      {"tmux", [](TmuxCommand c, const ScratchDirectory&) { return c; }}};
  if (std::system("command -v screen >/dev/null 2>&1") == 0) {
    found.push_back({"GNU screen", inScreen});
  } else {
    ADD_FAILURE() << "GNU screen is not installed (Debian package screen): the terminal without "
                     "back-colour erase goes untested";
  }
  return found;
}

// The error report's line ends scroll the screen under the display; the rows
// they bring in are light grey on blue like the rest, in every terminal: they
// are painted, cell by cell, not left to the terminal's erase.
TEST(TerminalDisplayInTmux, RowsTheReportScrollsInKeepTheScreensColours) {
  for (const Terminal& terminal : terminals()) {
    SCOPED_TRACE(terminal.name);
    ScratchDirectory scratch("srcpage-display");
    Tmux tmux;
    tmux.run(terminal.wrap(driver({"fill", "1", "25", std::to_string(greyOnBlue),          //
                                   "text", "25", "1", std::to_string(greyOnBlue), "last",  //
                                   "cursor", "25", "5", std::to_string(greyOnBlue),        //
                                   "console", "\r\nReport\r\n\r\nHit", "key"}),
                           scratch));
    ASSERT_TRUE(tmux.waitForText("Hit")) << tmux.capture();
    EXPECT_EQ(tmux.row(22).substr(0, 5), "last ");
    EXPECT_EQ(tmux.row(23).substr(0, 7), "Report ");
    EXPECT_EQ(tmux.row(24), std::string(80, ' '));
    EXPECT_EQ(tmux.row(25).substr(0, 4), "Hit ");
    for (int row = 23; row <= 25; ++row) {
      EXPECT_EQ(tmux.writtenCells(row), 80) << "row " << row << " was erased, not painted";
    }
    auto screen = tmux.styledScreen();
    int others = 0;
    for (const auto& row : screen) {
      for (const auto& cell : row) others += cell.pcAttribute() != greyOnBlue ? 1 : 0;
    }
    EXPECT_EQ(others, 0) << "cells not light grey on blue\n" << tmux.captureEscapes();
    EXPECT_EQ(tmux.cursor(), (std::pair{25, 4}));
    tmux.sendKeys({"q"});
    ASSERT_TRUE(tmux.waitForText("HitDONE")) << tmux.capture();
  }
}

// After a scroll of part of the screen, the whole screen scrolls again: the
// shell's lines after the run reach the last row.
TEST(TerminalDisplayInTmux, TheShellsLinesReachTheLastRowAfterAScroll) {
  for (const Terminal& terminal : terminals()) {
    SCOPED_TRACE(terminal.name);
    ScratchDirectory scratch("srcpage-display");
    const std::string grey = std::to_string(greyOnBlue);
    TmuxCommand command{{"/bin/sh", "-c", "\"$0\" \"$@\"; seq 30; printf DONE; sleep 60",
                         DISPLAY_DRIVER, "fill", "1", "25", grey, "scroll", "1", "24", grey,
                         "cursor", "1", "1", grey}};
    Tmux tmux;
    tmux.run(terminal.wrap(command, scratch));
    ASSERT_TRUE(tmux.waitForText("DONE")) << tmux.capture();
    EXPECT_EQ(tmux.row(24).substr(0, 3), "30 ") << tmux.capture();
    EXPECT_EQ(tmux.row(25).substr(0, 5), "DONE ") << tmux.capture();
  }
}

TEST(TerminalDisplayInTmux, ControlBytesShowAsGlyphsAndCommandNothing) {
  Tmux tmux;
  // An escape sequence that would clear the screen, a bell and a line feed.
  tmux.run(driver({"fill", "1", "25", std::to_string(greyOnBlue),  //
                   "text", "1", "1", std::to_string(greyOnBlue), "kept", "text", "5", "1",
                   std::to_string(greyOnBlue), "\033[2JA\aB\nC", "key"}));
  ASSERT_TRUE(tmux.waitForText("\u25D9C")) << tmux.capture();
  EXPECT_EQ(tmux.row(5), "\u2190[2JA\u2022B\u25D9C" + std::string(71, ' '));
  EXPECT_EQ(tmux.row(1).substr(0, 4), "kept");
  tmux.sendKeys({"q"});
  ASSERT_TRUE(tmux.waitForText("DONE"));
}

// The system call a process is blocked in, or -1 while it runs.
long blockedIn(pid_t pid) {
  std::string state = readFile("/proc/" + std::to_string(pid) + "/syscall");
  return state.empty() || state.starts_with("running") ? -1 : std::stol(state);
}

// Ctrl-S holds the terminal's output while the driver is inside an update;
// the end signal comes then, and the shell after it finds the terminal as
// it was, the cursor where the last whole update left it.
TEST(TerminalDisplayInTmux, ASignalInsideAnUpdateLeavesTheTerminalUsable) {
  ScratchDirectory scratch("srcpage-display");
  const std::string pidFile = scratch.file("pid");
  Tmux tmux;
  tmux.run(driver({"fill",   "1",     "25",  std::to_string(greyOnBlue),             //
                   "text",   "1",     "1",   std::to_string(greyOnBlue),   "ready",  //
                   "cursor", "10",    "20",  std::to_string(yellowOnBlue),           //
                   "pid",    pidFile, "key",                                         //
                   "text",   "12",    "1",   std::to_string(whiteOnRed),   "cut short", "key"}));
  ASSERT_TRUE(tmux.waitForText("ready")) << tmux.capture();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (readFile(pidFile).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const pid_t pid = std::stoi("0" + readFile(pidFile));
  ASSERT_GT(pid, 0);

  tmux.sendKeys({"C-s"});
  tmux.sendText("k");  // on into the next update, whose write is held
  while (blockedIn(pid) != SYS_write && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(blockedIn(pid), SYS_write) << "the driver is not held in its write";
  ::kill(pid, SIGTERM);
  tmux.sendKeys({"C-q"});
  ASSERT_TRUE(tmux.waitForText("DONE")) << tmux.capture();

  // What the shell writes next (its note of the signal, then DONE) starts
  // at row 10, column 20, in the terminal's own colours.
  auto screen = tmux.styledScreen();
  EXPECT_EQ(rowText(screen[9]).substr(0, 19), std::string(19, ' ')) << tmux.capture();
  EXPECT_NE(screen[9][19].glyph, " ") << tmux.capture();
  EXPECT_EQ(screen[9][19].foreground, -1);
  EXPECT_EQ(screen[9][19].background, -1);
  EXPECT_TRUE(tmux.cursorVisible());
}

TEST(TerminalDisplayInTmux, RedirectedStandardOutputStillDrawsOnTheTerminal) {
  ScratchDirectory scratch("srcpage-display");
  std::string output = scratch.file("stdout");
  std::string report = scratch.file("report");
  Tmux tmux;
  tmux.run(driver({"report", report, "text", "2", "3", std::to_string(yellowOnBlue), "shown",
                   "console", "to the file"},
                  " >" + output));
  ASSERT_TRUE(tmux.waitForText("DONE")) << tmux.capture();
  // At the end the cursor goes below the screen, which scrolls it up a row.
  EXPECT_EQ(tmux.row(1).substr(0, 7), "  shown");
  EXPECT_EQ(tmux.styledScreen()[0][2].pcAttribute(), yellowOnBlue);
  EXPECT_EQ(tmux.row(25).substr(0, 4), "DONE");
  EXPECT_EQ(readFile(report), "terminal 80x25\n");
  EXPECT_EQ(readFile(output), "to the file");
}

TEST(TerminalDisplayInTmux, SizeIsTheTerminalsCappedAt255) {
  const struct {
    int columns, rows;
    const char* report;
  } cases[] = {{100, 30, "terminal 100x30\n"}, {300, 40, "terminal 255x40\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    ScratchDirectory scratch("srcpage-display");
    std::string report = scratch.file("report");
    Tmux tmux(c.columns, c.rows);
    tmux.run(driver({"report", report}));
    ASSERT_TRUE(tmux.waitForText("DONE")) << tmux.capture();
    EXPECT_EQ(readFile(report), c.report);
  }
}

// The driver the end-to-end tests stand on.
TEST(TmuxDriver, RunsWithItsEnvironmentAndDirectoryAndReportsHowTheCommandEnded) {
  Tmux tmux;
  tmux.run({{"/bin/sh", "-c", "printf '%s|%s|' \"$FOO\" \"${HOME-unset}\"; pwd; exit 7"},
            {{"FOO", "it's $x"}},
            {"HOME"},
            "/"});
  EXPECT_EQ(tmux.waitForExit(), 7);
  EXPECT_EQ(tmux.row(1), "it's $x|unset|/" + std::string(65, ' '));
  // A second run replaces the first in the same pane.
  tmux.run({{"/bin/sh", "-c", "kill -TERM $$"}});
  EXPECT_EQ(tmux.waitForExit(), 128 + SIGTERM);
}

TEST(TerminalDisplayWithoutTerminal, KeepsItsCellsInMemory) {
  ScratchDirectory scratch("srcpage-display");
  std::string report = scratch.file("report");
  // A new session has no controlling terminal, so /dev/tty cannot be opened.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string program = DISPLAY_DRIVER;
  std::vector<char*> argv = {program.data(),
                             const_cast<char*>("report"),
                             report.data(),
                             const_cast<char*>("text"),
                             const_cast<char*>("1"),
                             const_cast<char*>("1"),
                             const_cast<char*>("7"),
                             const_cast<char*>("x"),
                             nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(readFile(report), "memory 80x25\n");
}

}  // namespace
}  // namespace srcpage::posix
