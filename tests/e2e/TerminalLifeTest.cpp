// The built program in a real terminal (tmux, 80 x 25): what the user sees of
// a run's start and end, the error report and its key wait, the exit code,
// and the terminal left behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/NumberedLines.h"
#include "support/ProgramTexts.h"
#include "support/Scratch.h"
#include "support/Tmux.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace srcpage::testsupport;

/// A row's expected text: blanks up to the column, then the text.
std::string at(int column, std::string_view text) {
  return std::string(static_cast<std::size_t>(column - 1), ' ') + std::string(text);
}

/// The screen's rows, trailing blanks cut, row 1 first.
std::vector<std::string> screenRows(const Tmux& tmux) {
  std::vector<std::string> rows;
  std::istringstream in(tmux.capture());
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    rows.push_back(maskAddresses(line));
  }
  rows.resize(static_cast<std::size_t>(tmux.rows()));
  return rows;
}

std::string showScreen(const std::vector<std::string>& rows) {
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i)
    text += std::to_string(i + 1) + "|" + rows[i] + "\n";
  return text;
}

// Every run clears the screen to light grey on blue, and nothing it writes
// afterwards, the report included, leaves those colours; the shell's line
// after the run is in the terminal's default colours again, and so are the
// rows from it on when it went below the screen.
void expectColours(const Tmux& tmux, bool shellBelowTheScreen = false) {
  auto screen = tmux.styledScreen();
  auto rows = screenRows(tmux);
  int others = 0;
  std::string first;
  bool below = false;
  for (std::size_t r = 0; r < screen.size(); ++r) {
    auto shellLine = rows[r].find("[exit ");
    below = below || (shellBelowTheScreen && shellLine != std::string::npos);
    for (std::size_t c = 0; c < screen[r].size(); ++c) {
      const auto& cell = screen[r][c];
      bool expected =
          below || (shellLine != std::string::npos && c >= shellLine && c < rows[r].size())
              ? cell.foreground == -1 && cell.background == -1
              : cell.pcAttribute() == 0x17;
      if (expected) continue;
      if (others++ == 0) first = std::to_string(r + 1) + ":" + std::to_string(c + 1);
    }
  }
  EXPECT_EQ(others, 0) << "cells in unexpected colours, the first at " << first;
}

enum class Redirect { none, standardOutput, standardInput, standardInputClosed };

struct Scenario {
  std::string name;
  std::vector<std::string> arguments{};
  std::map<std::string, std::string> files{};        // in the working directory
  std::map<std::string, std::string> environment{};  // SRCPAGE_LPT1 is lpt1.prn unless given
  Redirect redirect = Redirect::none;
  bool waitsForKey = false;
  int exitCode = 0;
  std::map<int, std::string> rows{};  // row: its whole text; other rows unchecked
  std::optional<std::string> printed{};
  std::optional<std::string> standardOutput{};  // addresses masked
};

// Command line for the pane. The short sleep before the program starts lets
// the test type ahead reliably: the key waits in the terminal's input until
// the program throws it away. Afterwards a shell line shows the exit code
// where the program left the cursor, and the pane stays alive so that the
// terminal's cursor state can still be read.
TmuxCommand commandFor(const Scenario& scenario, const fs::path& directory) {
  std::string script = "sleep 0.3; \"$0\" \"$@\"";
  if (scenario.redirect == Redirect::standardOutput) script += " >stdout.txt";
  if (scenario.redirect == Redirect::standardInput) script += " </dev/null";
  if (scenario.redirect == Redirect::standardInputClosed) script += " <&-";
  // A failed run's reason line comes after the key wait; kept apart, so that
  // the rows are the screen's own.
  if (scenario.exitCode == 1) script += " 2>stderr.txt";
  script += "; echo \"[exit $?]\"; exec sleep 60";
  TmuxCommand command;
  command.argv = {"/bin/sh", "-c", script, SRCPAGE_BINARY};
  command.argv.insert(command.argv.end(), scenario.arguments.begin(), scenario.arguments.end());
  command.environment = {{"SRCPAGE_LPT1", (directory / "lpt1.prn").string()}};
  for (const auto& [name, value] : scenario.environment) command.environment[name] = value;
  command.unset = {"NO87"};
  if (scenario.environment.contains("NO87")) command.unset.clear();
  command.workingDirectory = directory.string();
  return command;
}

/// The exit code the shell line shows, once it shows.
std::optional<int> waitForExitLine(const Tmux& tmux) {
  if (!tmux.waitForText("[exit ")) return std::nullopt;
  std::string screen = tmux.capture();
  return std::stoi(screen.substr(screen.find("[exit ") + 6));
}

std::vector<Scenario> scenarios() {
  const std::string missingFileReport = maskedReport("File not found");
  const std::string screenTextOnStandardOutput =
      std::string(greetingText) + "\r\nSetting up to list NOFILE.TXT.\r\n";
  return {
      {.name = "normal run",
       .arguments = {"test.txt"},
       .files = {{"test.txt", "hello\r\n"}},
       .exitCode = 0,
       .rows = {{4, ""},
                {5, at(20, greetingText)},
                {6, ""},
                {7, at(20, "Setting up to list TEST.TXT.")},
                {8, at(20, "Processing page 1")},
                {9, at(20, processingComplete)},
                {10, ""},
                {11, at(20, printingComplete)},
                {12, ""},
                {13, "[exit 0]"}}},
      {.name = "missing file",
       .arguments = {"nofile.txt"},
       .waitsForKey = true,
       .exitCode = 1,
       .rows = {{5, at(20, greetingText)},
                {7, at(20, "Setting up to list NOFILE.TXT.")},
                {8, ""},
                {9, missingFileReport},
                {10, ""},
                {11, std::string(promptText)},
                {12, "[exit 1]"}},
       .printed = std::string(setUpLine)},
      {.name = "missing file, standard output redirected",
       .arguments = {"nofile.txt"},
       .redirect = Redirect::standardOutput,
       .exitCode = 1,
       .printed = std::string(setUpLine),
       .standardOutput = screenTextOnStandardOutput + locatedReport("File not found")},
      {.name = "missing file, standard input redirected",
       .arguments = {"nofile.txt"},
       .redirect = Redirect::standardInput,
       .exitCode = 1,
       .rows = {{9, missingFileReport}, {10, "[exit 1]"}, {11, ""}},
       .printed = std::string(setUpLine)},
      // Nothing to wait on a key from, as when standard input is redirected.
      {.name = "missing file, standard input closed",
       .arguments = {"nofile.txt"},
       .redirect = Redirect::standardInputClosed,
       .exitCode = 1,
       .rows = {{9, missingFileReport}, {10, "[exit 1]"}, {11, ""}},
       .printed = std::string(setUpLine)},
      {.name = "no printer",
       .arguments = {"test.txt"},
       .files = {{"test.txt", "hello\r\n"}},
       .environment = {{"SRCPAGE_LPT1", "/nonexistent-srcpage-dir/lpt1"}},
       .waitsForKey = true,
       .exitCode = 1,
       .rows = {{1, ""},
                {2, maskedReport("Device unavailable")},
                {3, ""},
                {4, std::string(promptText)},
                {5, "[exit 1]"},
                {7, ""}}},
      // Its first block, the whole listing, is refused when the closing line
      // writes it out: on page 1, at the set-up line's address.
      {.name = "printer that fills up",
       .arguments = {"test.txt"},
       .files = {{"test.txt", "hello\r\n"}},
       .environment = {{"SRCPAGE_LPT1", "/dev/full"}},
       .waitsForKey = true,
       .exitCode = 1,
       .rows = {{5, at(20, greetingText)},
                {7, at(20, "Setting up to list TEST.TXT.")},
                {8, at(20, "Processing page 1")},
                {9, ""},
                {10, maskedReport("Out of paper")},
                {11, ""},
                {12, std::string(promptText)},
                {13, "[exit 1]"}}},
      {.name = "empty command tail",
       .waitsForKey = true,
       .exitCode = 1,
       .rows = {{7, at(20, "Setting up to list .")},
                {9, maskedReport("Bad file name or number")},
                {11, std::string(promptText)},
                {12, "[exit 1]"}},
       .printed = std::string(setUpLine)},
      {.name = "NO87 echoed first",
       .arguments = {"nofile.txt"},
       .environment = {{"NO87", "  abc"}},
       .redirect = Redirect::standardOutput,
       .exitCode = 1,
       .standardOutput = "abc\r\n" + screenTextOnStandardOutput + locatedReport("File not found")},
      {.name = "escape byte in the file name",
       .arguments = {"a\x1b[2Jb.txt"},
       .waitsForKey = true,
       .exitCode = 1,
       .rows = {{5, at(20, greetingText)},
                {7, at(20, "Setting up to list A\u2190[2JB.TXT.")},
                {9, maskedReport("Bad file name")},
                {11, std::string(promptText)},
                {12, "[exit 1]"}}},
  };
}

TEST(TerminalLife, Scenarios) {
  for (const Scenario& scenario : scenarios()) {
    SCOPED_TRACE(scenario.name);
    ScratchDirectory scratch("srcpage-life");
    for (const auto& [name, bytes] : scenario.files) writeFile(scratch.file(name), bytes);
    Tmux tmux;
    tmux.run(commandFor(scenario, scratch.path()));
    if (scenario.waitsForKey) {
      // Typed before the prompt: thrown away, so it cannot end the wait.
      tmux.sendText("x");
      // A failed scenario leaves the others to run.
      if (!tmux.waitForText(promptText, 10s)) {
        ADD_FAILURE() << "no prompt\n" << showScreen(screenRows(tmux));
        continue;
      }
      std::this_thread::sleep_for(600ms);
      EXPECT_EQ(tmux.capture().find("[exit "), std::string::npos) << "type-ahead ended the wait";
      tmux.sendText("y");
    }
    std::optional<int> exit = waitForExitLine(tmux);
    if (!exit) {
      ADD_FAILURE() << "no end\n" << showScreen(screenRows(tmux));
      continue;
    }
    EXPECT_EQ(*exit, scenario.exitCode);

    auto rows = screenRows(tmux);
    for (const auto& [row, text] : scenario.rows) {
      EXPECT_EQ(rows[static_cast<std::size_t>(row - 1)], text) << "row " << row << "\n"
                                                               << showScreen(rows);
    }
    if (!scenario.waitsForKey) {
      EXPECT_EQ(tmux.capture().find(promptText), std::string::npos) << showScreen(rows);
    }
    EXPECT_TRUE(tmux.cursorVisible());
    expectColours(tmux, scenario.redirect == Redirect::standardOutput);
    if (scenario.printed) {
      EXPECT_EQ(readFile(scratch.file("lpt1.prn")), *scenario.printed);
    }
    if (scenario.standardOutput) {
      EXPECT_EQ(maskAddresses(readFile(scratch.file("stdout.txt"))), *scenario.standardOutput);
    }
  }
}

// A failure after the page reports have scrolled the screen: the report's
// line ends scroll it further, and the rows they bring in are painted light
// grey on blue, not erased, so that a terminal without back-colour erase
// shows them blue as well.
TEST(TerminalLife, AReportAtTheFootOfAScrolledScreenKeepsItsColours) {
  ScratchDirectory scratch("srcpage-life");
  std::string lines;
  for (int i = 0; i < 55 * 20; ++i) lines += "x\r\n";
  writeFile(scratch.file("big.txt"), lines + std::string(33000, 'y') + "\r\n");
  Tmux tmux;
  tmux.run(
      commandFor({.name = "long line after 20 pages", .arguments = {"big.txt"}}, scratch.path()));
  ASSERT_TRUE(tmux.waitForText(promptText)) << showScreen(screenRows(tmux));
  auto rows = screenRows(tmux);
  EXPECT_EQ(rows[22], maskedReport("Illegal function call")) << showScreen(rows);
  EXPECT_EQ(rows[24], std::string(promptText)) << showScreen(rows);
  for (int row = 22; row <= 25; ++row) {
    EXPECT_EQ(tmux.writtenCells(row), 80) << "row " << row << " was erased, not painted";
  }
  expectColours(tmux);
  std::this_thread::sleep_for(600ms);  // past the pause that throws type-ahead away
  tmux.sendText("y");
  EXPECT_EQ(waitForExitLine(tmux), 1);
}

// With standard output redirected the terminal shows the blue screen alone;
// at the end the shell's lines, the reason line of a failed run first, go
// on at the start of a line below it, in the terminal's own colours.
TEST(TerminalLife, ARedirectedRunLeavesTheShellALineBelowTheScreen) {
  const Scenario cases[] = {
      {.name = "normal run", .arguments = {"test.txt"}, .exitCode = 0},
      {.name = "missing file", .arguments = {"nofile.txt"}, .exitCode = 1},
  };
  for (const Scenario& scenario : cases) {
    SCOPED_TRACE(scenario.name);
    ScratchDirectory scratch("srcpage-life");
    writeFile(scratch.file("test.txt"), "hello\r\n");
    Tmux tmux;
    TmuxCommand command = commandFor(scenario, scratch.path());
    // Standard error stays on the terminal: the reason line shows there.
    command.argv[2] = "sleep 0.3; \"$0\" \"$@\" >stdout.txt; echo \"[exit $?]\"; exec sleep 60";
    tmux.run(command);
    ASSERT_EQ(waitForExitLine(tmux), scenario.exitCode) << showScreen(screenRows(tmux));
    const auto rows = screenRows(tmux);
    const auto screen = tmux.styledScreen();
    std::size_t first = 0;  // the first row the shell wrote
    while (first < rows.size() && tmux.writtenCells(static_cast<int>(first + 1)) == 80) ++first;
    ASSERT_GT(first, 0u) << showScreen(rows);
    ASSERT_LT(first, rows.size()) << showScreen(rows);
    EXPECT_EQ(screen[first - 1][0].pcAttribute(), 0x17) << "the screen's last row";
    const std::string expected = scenario.exitCode == 0 ? "[exit 0]"
                                                        : "srcpage: nofile.txt: No such file or "
                                                          "directory";
    EXPECT_EQ(rows[first], expected) << showScreen(rows);
    for (std::size_t c = 0; c < rows[first].size(); ++c) {
      EXPECT_EQ(screen[first][c].background, -1) << "column " << c + 1;
    }
    EXPECT_TRUE(tmux.cursorVisible());
  }
}

// A dumb terminal (TERM=dumb: Emacs' shell, a plain serial line) shows no
// colours and takes no cursor moves: it gets the screen's texts as a
// redirected standard output does, and the report without a key wait.
TEST(TerminalLife, ADumbTerminalGetsPlainText) {
  const Scenario cases[] = {
      {.name = "normal run",
       .arguments = {"test.txt"},
       .environment = {{"TERM", "dumb"}},
       .rows = {{1, std::string(greetingText)},
                {2, "Setting up to list TEST.TXT."},
                {3, "Processing page 1"},
                {4, std::string(processingComplete)},
                {5, ""},
                {6, std::string(printingComplete)},
                {7, ""},
                {8, "[exit 0]"}}},
      {.name = "missing file",
       .arguments = {"nofile.txt"},
       .environment = {{"TERM", "dumb"}},
       .exitCode = 1,
       .rows = {{1, std::string(greetingText)},
                {2, "Setting up to list NOFILE.TXT."},
                {3, ""},
                {4, maskedReport("File not found")},
                {5, "[exit 1]"}}},
  };
  for (const Scenario& scenario : cases) {
    SCOPED_TRACE(scenario.name);
    ScratchDirectory scratch("srcpage-life");
    writeFile(scratch.file("test.txt"), "hello\r\n");
    Tmux tmux;
    tmux.run(commandFor(scenario, scratch.path()));
    ASSERT_EQ(waitForExitLine(tmux), scenario.exitCode) << showScreen(screenRows(tmux));
    const auto rows = screenRows(tmux);
    for (const auto& [row, text] : scenario.rows) {
      EXPECT_EQ(rows[static_cast<std::size_t>(row - 1)], text) << showScreen(rows);
    }
    for (const auto& line : tmux.styledScreen()) {
      for (const auto& cell : line) ASSERT_EQ(cell.background, -1) << showScreen(rows);
    }
    EXPECT_EQ(readFile(scratch.file("lpt1.prn")).substr(0, 4), setUpLine);
  }
}

// A terminal too small for the screen's texts: the report the rules give,
// and a reason that says the terminal's size and the least the screen needs.
TEST(TerminalLife, ATerminalTooSmallSaysSoInTheReason) {
  ScratchDirectory scratch("srcpage-life");
  writeFile(scratch.file("test.txt"), "hello\r\n");
  Tmux tmux(15, 24);
  tmux.run(commandFor({.name = "small", .arguments = {"test.txt"}, .exitCode = 1}, scratch.path()));
  ASSERT_TRUE(tmux.waitForText("Hit any key")) << tmux.capture();
  std::this_thread::sleep_for(600ms);  // past the pause that throws type-ahead away
  tmux.sendText("y");
  ASSERT_EQ(waitForExitLine(tmux), 1) << tmux.capture();
  EXPECT_EQ(readFile(scratch.file("stderr.txt")),
            "srcpage: terminal: 15 columns and 24 rows; the screen needs at least 20 columns and "
            "7 rows\n");
}

// --help and --version answer on standard output and leave the terminal and
// the printer alone: no blue screen, no printer file. With anything after
// them the command line is a file name again.
TEST(TerminalLife, HelpVersionAndABadSettingTouchNeitherScreenNorPrinter) {
  const Scenario cases[] = {
      {.name = "help", .arguments = {"--help"}, .rows = {{1, "usage: srcpage FILE"}}},
      {.name = "version",
       .arguments = {"--version"},
       .rows = {{1, "srcpage " SRCPAGE_VERSION}, {2, "[exit 0]"}}},
      // A reading the program does not know is refused as early.
      {.name = "bad SRCPAGE_TEXT",
       .arguments = {"test.txt"},
       .files = {{"test.txt", "hello\n"}},
       .environment = {{"SRCPAGE_TEXT", "mac"}},
       .exitCode = 2,
       .rows = {{1, "srcpage: SRCPAGE_TEXT must be dos or unix, or unset"}, {2, "[exit 2]"}}},
  };
  for (const Scenario& scenario : cases) {
    SCOPED_TRACE(scenario.name);
    ScratchDirectory scratch("srcpage-life");
    for (const auto& [name, bytes] : scenario.files) writeFile(scratch.file(name), bytes);
    Tmux tmux;
    tmux.run(commandFor(scenario, scratch.path()));
    ASSERT_EQ(waitForExitLine(tmux), scenario.exitCode) << showScreen(screenRows(tmux));
    auto rows = screenRows(tmux);
    for (const auto& [row, text] : scenario.rows) {
      EXPECT_EQ(rows[static_cast<std::size_t>(row - 1)], text) << showScreen(rows);
    }
    for (const auto& line : tmux.styledScreen()) {
      for (const auto& cell : line) ASSERT_EQ(cell.background, -1) << showScreen(rows);
    }
    EXPECT_FALSE(fs::exists(scratch.file("lpt1.prn")));
  }
  ScratchDirectory scratch("srcpage-life");
  Tmux tmux;
  tmux.run(commandFor({.name = "help and more", .arguments = {"--help", "x"}}, scratch.path()));
  ASSERT_TRUE(tmux.waitForText(promptText)) << showScreen(screenRows(tmux));
  EXPECT_EQ(screenRows(tmux)[6], at(20, "Setting up to list --HELP X."));
  std::this_thread::sleep_for(600ms);  // past the pause that throws type-ahead away
  tmux.sendText("y");
  EXPECT_EQ(waitForExitLine(tmux), 1);
  EXPECT_EQ(readFile(scratch.file("lpt1.prn")), setUpLine);
}

// Ctrl-C ends a long listing at once, and the shell that started it finds
// its terminal as it was: cursor shown, colours back to the default.
TEST(TerminalLife, InterruptDuringALongListingLeavesTheTerminalUsable) {
  ScratchDirectory scratch("srcpage-life");
  writeFile(scratch.file("long.txt"), numberedLines(20000));
  TmuxCommand command;
  // The printer is a FIFO that the shell holds open but nobody reads, so the
  // run is still waiting on it when the interrupt comes. The shell survives
  // the interrupt (a trap of its own, which the program does not inherit),
  // then reports the program's status and writes on.
  command.argv = {"/bin/sh", "-c",
                  "mkfifo lpt1 && exec 3<>lpt1 && trap : INT; \"$0\" long.txt; "
                  "echo \"status $?\"; echo after; sleep 30",
                  SRCPAGE_BINARY};
  command.environment = {{"SRCPAGE_LPT1", scratch.file("lpt1").string()}};
  command.unset = {"NO87"};
  command.workingDirectory = scratch.path().string();
  Tmux tmux;
  tmux.run(command);
  // Any page will do: the early ones may have scrolled away by now.
  ASSERT_TRUE(tmux.waitForText("Processing page")) << tmux.capture();
  tmux.sendKeys({"C-c"});
  ASSERT_TRUE(tmux.waitForText("after", 10s)) << tmux.capture();
  EXPECT_NE(tmux.capture().find("status 130"), std::string::npos) << tmux.capture();
  EXPECT_EQ(tmux.capture().find(processingComplete), std::string::npos) << tmux.capture();
  EXPECT_TRUE(tmux.cursorVisible());
  EXPECT_EQ(tmux.capture().find(promptText), std::string::npos);

  auto screen = tmux.styledScreen();
  auto rows = screenRows(tmux);
  bool found = false;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r] != "after") continue;
    found = true;
    for (std::size_t c = 0; c < 5; ++c) {
      SCOPED_TRACE(c);
      EXPECT_EQ(screen[r][c].foreground, -1);
      EXPECT_EQ(screen[r][c].background, -1);
    }
  }
  EXPECT_TRUE(found) << showScreen(rows);
}

}  // namespace
