// The printer as a command and as a FIFO, end to end: where a command that
// stopped reading is reported, that it dies with a killed run, a FIFO's wait
// for its reader, and the screen shown before the run waits on either.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/HeaderClock.h"
#include "support/NumberedLines.h"
#include "support/ProcessState.h"
#include "support/ProgramRun.h"
#include "support/ProgramTexts.h"
#include "support/Scratch.h"
#include "support/Tmux.h"

namespace {

namespace fs = std::filesystem;
using namespace srcpage::testsupport;
using namespace std::chrono_literals;

// The process id a command wrote into a file, once it is there.
pid_t pidFrom(const fs::path& file) {
  std::string pid;
  for (int i = 0; i < 1000 && pid.empty(); ++i) {
    std::ifstream(file) >> pid;
    if (pid.empty()) std::this_thread::sleep_for(10ms);
  }
  return pid.empty() ? -1 : std::stoi(pid);
}

// The address of the report on a screen written to a file.
std::string reportAddress(const std::string& screen, std::string_view message) {
  const std::size_t at = screen.find(reportStart(message));
  if (at == std::string::npos) return "none";
  return screen.substr(at + reportStart(message).size(), 9);
}

class PrinterKinds : public ::testing::Test {
 protected:
  ProgramRun program(std::string printer, std::string source = "src.txt") {
    return {.directory = scratch_.path(),
            .arguments = {std::move(source)},
            .environment = {{"SRCPAGE_LPT1", std::move(printer)}},
            .unset = {"NO87"},
            .output = scratch_.file("screen.txt"),
            .error = scratch_.file("error.txt")};
  }
  std::string screen() const { return readFile(scratch_.file("screen.txt")); }
  std::string error() const { return readFile(scratch_.file("error.txt")); }

  // The source as a FIFO whose lines come when the test sends them, so that
  // the listing stands where the test wants it while the command ends. Its
  // writer opens once the program reads it: a FIFO that no one holds open
  // keeps no bytes.
  void makeSource() {
    const fs::path source = scratch_.file("src.txt");
    EXPECT_EQ(mkfifo(source.c_str(), 0600), 0);
  }
  int openSource() {
    const fs::path source = scratch_.file("src.txt");
    int fd = -1;
    for (int i = 0; i < 2000 && fd < 0; ++i) {
      fd = ::open(source.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(5ms);
    }
    EXPECT_GE(fd, 0) << "the program never opened its source";
    if (fd >= 0) fcntl(fd, F_SETFL, 0);
    return fd;
  }
  static void send(int fd, const std::string& bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Runs the listing of lines sent in two parts into a command that exits
  // with 3 before it reads anything, the second part sent once it has
  // exited. Its exit code; the command is named in the reason line.
  int listIntoAGoneCommand(int before, int after) {
    makeSource();
    const pid_t child = startProgram(SRCPAGE_BINARY, program("|echo $$ > gone; exit 3"));
    const int source = openSource();
    send(source, numberedLines(before));
    const pid_t command = pidFrom(scratch_.file("gone"));
    EXPECT_GT(command, 0);
    const char state = endedState(command);
    EXPECT_TRUE(state == 'Z' || state == '?') << state;
    send(source, numberedLines(after));
    ::close(source);
    return waitForProgram(child);
  }

  ScratchDirectory scratch_{"srcpage-kinds"};
};

TEST_F(PrinterKinds, ACommandGoneBeforeReadingFailsThePageWhereItsEndIsSeen) {
  // Its end comes on page 1: the first page end finds it, long before a
  // block would be written out.
  EXPECT_EQ(listIntoAGoneCommand(10, 2000), 1);
  EXPECT_EQ(error(),
            "srcpage: printer command 'echo $$ > gone; exit 3': Broken pipe; exit status 3\n");
  EXPECT_NE(screen().find(reportStart("Device fault")), std::string::npos) << screen();
  EXPECT_EQ(screen().find("Processing page 3"), std::string::npos) << screen();

  // At the set-up line, where a printer that fails at its first byte is
  // reported, it is not.
  writeFile(scratch_.file("a.c"), "int x;\r\n");
  EXPECT_EQ(runProgram(SRCPAGE_BINARY, program("/dev/full", "a.c")), 1);
  const std::string setUpAddress = reportAddress(screen(), "Out of paper");
  ASSERT_NE(setUpAddress, "none") << screen();
  fs::remove(scratch_.file("src.txt"));
  fs::remove(scratch_.file("gone"));
  EXPECT_EQ(listIntoAGoneCommand(10, 2000), 1);
  EXPECT_NE(reportAddress(screen(), "Device fault"), setUpAddress);
}

TEST_F(PrinterKinds, ABlockThePipeRefusesStandsAtItsFirstByte) {
  // No page end: the whole listing is one block, refused when the closing
  // line writes it out. Its first byte is the set-up line's.
  EXPECT_EQ(listIntoAGoneCommand(10, 10), 1);
  const std::string address = reportAddress(screen(), "Device fault");
  writeFile(scratch_.file("a.c"), "int x;\r\n");
  EXPECT_EQ(runProgram(SRCPAGE_BINARY, program("/dev/full", "a.c")), 1);
  EXPECT_EQ(address, reportAddress(screen(), "Out of paper")) << screen();
}

TEST_F(PrinterKinds, ARunKilledOutrightTakesItsCommandWithIt) {
  // SIGKILL cannot be caught: the command's shell must learn of it by
  // itself, and never goes on to submit what it got.
  writeFile(scratch_.file("big.txt"), numberedLines(300000));
  const pid_t child = startProgram(
      SRCPAGE_BINARY,
      program("|echo $$ > shell; sleep 0.5; cat > job.prn; echo submitted > done", "big.txt"));
  const pid_t shell = pidFrom(scratch_.file("shell"));
  ASSERT_GT(shell, 0);
  ASSERT_EQ(kill(child, SIGKILL), 0);
  EXPECT_EQ(waitForProgram(child), 128 + SIGKILL);
  const char state = endedState(shell);
  EXPECT_TRUE(state == '?' || state == 'Z') << "the shell is still " << state;
  std::this_thread::sleep_for(700ms);  // past its sleep, had it lived on
  EXPECT_FALSE(fs::exists(scratch_.file("done")));
}

TEST_F(PrinterKinds, AFifoWaitsForItsReaderAndGetsTheWholeStream) {
  const std::string lines = numberedLines(3000);
  writeFile(scratch_.file("src.txt"), lines);
  ASSERT_EQ(runProgram(SRCPAGE_BINARY, program(scratch_.file("file.prn").string())), 0);
  const fs::path fifo = scratch_.file("lpt1");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t child = startProgram(SRCPAGE_BINARY, program(fifo.string()));
  std::this_thread::sleep_for(1s);  // the reader comes late
  // Never waiting itself: a program that did not wait has no writer here.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string printed;
  char buffer[65536];
  int status = -1;
  for (int idle = 0; idle < 20000;) {
    const ssize_t got = ::read(reader, buffer, sizeof buffer);
    if (got > 0) {
      printed.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 && (status >= 0 || waitpid(child, &status, WNOHANG) == child)) {
      break;
    } else {
      usleep(1000);
      ++idle;
    }
  }
  ::close(reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(withoutHeaderClock(printed), withoutHeaderClock(readFile(scratch_.file("file.prn"))));
}

// In a terminal: the shell that starts the program reports its status.
TmuxCommand inTerminal(const ScratchDirectory& scratch, const std::string& printer,
                       const std::string& prepare = "") {
  TmuxCommand command;
  command.argv = {"/bin/sh", "-c",
                  prepare + "trap : INT; \"$0\" long.txt; echo \"status $?\"; sleep 30",
                  SRCPAGE_BINARY};
  command.environment = {{"SRCPAGE_LPT1", printer}};
  command.unset = {"NO87"};
  command.workingDirectory = scratch.path().string();
  return command;
}

TEST_F(PrinterKinds, TheScreenIsShownBeforeTheRunWaitsOnACommandThatDoesNotRead) {
  // lines listed, what the screen shows while the command sleeps: the wait
  // for its end after the closing line, and a stream far more than its pipe
  // holds, waited on from a page of the listing on
  const std::pair<int, std::string_view> cases[] = {{100, "Setting up to list LONG.TXT."},
                                                    {200000, "Processing page"}};
  for (const auto& [lines, shown] : cases) {
    SCOPED_TRACE(lines);
    writeFile(scratch_.file("long.txt"), numberedLines(lines));
    Tmux tmux;
    tmux.run(inTerminal(scratch_, "|sleep 60"));
    EXPECT_TRUE(tmux.waitForText(shown, 10s)) << tmux.capture();
    tmux.sendKeys({"C-c"});
    EXPECT_TRUE(tmux.waitForText("status 130", 10s)) << tmux.capture();
  }
}

TEST_F(PrinterKinds, CtrlCWhileAFifoWaitsForItsReaderPutsTheTerminalBack) {
  writeFile(scratch_.file("long.txt"), numberedLines(100));
  Tmux tmux;
  tmux.run(inTerminal(scratch_, scratch_.file("lpt1").string(), "mkfifo lpt1 && "));
  // The cleared screen is shown while it waits: the set-up line is the first
  // printer byte, before any text.
  bool cleared = false;
  for (int i = 0; i < 1000 && !cleared; ++i) {
    cleared = tmux.styledScreen()[24][79].pcAttribute() == 0x17;
    if (!cleared) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(cleared) << tmux.capture();
  tmux.sendKeys({"C-c"});
  ASSERT_TRUE(tmux.waitForText("status 130", 10s)) << tmux.capture();
  EXPECT_EQ(tmux.capture().find("Device unavailable"), std::string::npos) << tmux.capture();
  EXPECT_TRUE(tmux.cursorVisible());
  const auto screen = tmux.styledScreen();
  const std::string text = tmux.capture();
  int row = 0;
  for (std::size_t at = 0; at < text.find("status 130"); ++at) row += text[at] == '\n';
  EXPECT_EQ(screen[row][0].foreground, -1);
  EXPECT_EQ(screen[row][0].background, -1);
}

}  // namespace
