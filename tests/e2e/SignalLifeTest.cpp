// The built program in a real terminal (tmux) under signals from outside:
// SIGQUIT mid-run and in the key wait, a stop and a continue, and a divide
// trap while the printer waits. The printer is a FIFO that the test reads
// at its own pace; each scenario checks the terminal's settings after the
// run against those before it, the cursor, and that the printer got a
// prefix of the whole listing, each byte once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/HeaderClock.h"
#include "support/NumberedLines.h"
#include "support/ProcessState.h"
#include "support/ProgramRun.h"
#include "support/ProgramTexts.h"
#include "support/Scratch.h"
#include "support/Tmux.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace srcpage::testsupport;

/// Reads the printer FIFO on a thread of its own: held still, or drained.
class SlowPrinter {
 public:
  explicit SlowPrinter(const fs::path& fifo) {
    if (mkfifo(fifo.c_str(), 0600) != 0) return;
    fd_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    reader_ = std::thread([this] { readAll(); });
  }
  ~SlowPrinter() {
    stop_ = true;
    drain_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  void drain() { drain_ = true; }
  /// Waits until the program closed its end; everything it wrote.
  std::string whole(std::chrono::seconds timeout = 30s) {
    drain_ = true;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ended_ && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  void readAll() {
    bool opened = false;  // a writer came
    while (!stop_ || drain_) {
      if (!drain_) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      char buffer[4096];
      ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got > 0) {
        opened = true;
        std::lock_guard lock(mutex_);
        bytes_.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 && opened) {
        break;  // the writer closed
      } else {
        if (stop_) break;
        std::this_thread::sleep_for(2ms);
      }
    }
    ended_ = true;
  }

  int fd_ = -1;
  std::thread reader_;
  std::atomic<bool> drain_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::mutex mutex_;
  std::string bytes_;
};

/// The pid of the running srcpage under the pane, if any.
std::optional<pid_t> programPid(const Tmux& tmux) {
  std::string text = tmux.command({"display-message", "-p", "-t", "main", "#{pane_pid}"});
  std::vector<pid_t> open = {static_cast<pid_t>(std::atoi(text.c_str()))};
  while (!open.empty()) {
    pid_t pid = open.back();
    open.pop_back();
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name == "srcpage") return pid;
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                           "/children");
    for (pid_t child = 0; children >> child;) open.push_back(child);
  }
  return std::nullopt;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

class SignalLife : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(scratch_.file("long.txt"), numberedLines(20000));
    // The whole listing, for the prefix checks: a run into a plain file.
    ProgramRun reference;
    reference.directory = scratch_.path();
    reference.arguments = {"long.txt"};
    reference.environment = {{"SRCPAGE_LPT1", "ref.prn"}};
    reference.output = scratch_.file("ref.out");
    ASSERT_EQ(runProgram(SRCPAGE_BINARY, reference), 0) << readFile(scratch_.file("ref.out"));
    full_ = withoutHeaderClock(readFile(scratch_.file("ref.prn")));
    ASSERT_GT(full_.size(), 200'000u);
  }

  // The pane's shell keeps the terminal's settings before and after the run
  // in files, and stays after it so that the cursor can still be read. With
  // job control it runs the program as a job of its own, takes the terminal
  // back when the job stops, and brings it back with fg once a line is typed.
  // Started in the background, the job is brought to the foreground once a
  // line is typed.
  // Stopped, it is continued in the background by the first line typed and
  // waited for after the second.
  enum class Jobs { none, control, background, stopThenBackground };
  void start(const std::string& argument, Jobs jobs = Jobs::none) {
    const std::string resume =
        jobs == Jobs::control
            ? "set -m; \"$0\" \"$1\"; s=$?; while [ $s = 148 ] && read l; do fg; s=$?; done; "
        : jobs == Jobs::background ? "set -m; \"$0\" \"$1\" & read l; fg; s=$?; "
        : jobs == Jobs::stopThenBackground
            ? "set -m; \"$0\" \"$1\"; s=$?; [ $s = 148 ] && read l && bg && read l && wait; s=$?; "
            : "\"$0\" \"$1\"; s=$?; ";
    TmuxCommand command;
    command.argv = {"/bin/sh", "-c",
                    "ulimit -c 0; stty -g >before.txt; sleep 0.3; " + resume +
                        "stty -g >after.txt; echo \"[exit $s]\"; exec sleep 60",
                    SRCPAGE_BINARY, argument};
    command.environment = {{"SRCPAGE_LPT1", scratch_.file("lpt1").string()}};
    command.unset = {"NO87"};
    command.workingDirectory = scratch_.path().string();
    tmux_->run(command);
  }

  pid_t runningProgram() {
    std::optional<pid_t> pid;
    waitFor([&] { return (pid = programPid(*tmux_)).has_value(); });
    return pid.value_or(-1);
  }

  std::string paneSettings() {
    std::string tty = tmux_->command({"display-message", "-p", "-t", "main", "#{pane_tty}"});
    if (!tty.empty() && tty.back() == '\n') tty.pop_back();
    std::string out = scratch_.file("now.txt").string();
    std::string stty = "stty -g -F '" + tty + "' >'" + out + "'";
    if (std::system(stty.c_str()) != 0) return "?";
    return readFile(out);
  }

  // The shell's line, the settings back as before, the cursor shown.
  void expectTerminalBack(int exitCode) {
    ASSERT_TRUE(tmux_->waitForText("[exit ", 20s)) << tmux_->capture();
    EXPECT_NE(tmux_->capture().find("[exit " + std::to_string(exitCode) + "]"), std::string::npos)
        << tmux_->capture();
    EXPECT_EQ(readFile(scratch_.file("after.txt")), readFile(scratch_.file("before.txt")));
    EXPECT_FALSE(readFile(scratch_.file("before.txt")).empty());
    EXPECT_TRUE(tmux_->cursorVisible());
  }

  void expectPrefix(const std::string& printed) {
    const std::string stream = withoutHeaderClock(printed);
    EXPECT_GT(stream.size(), 0u);
    ASSERT_LE(stream.size(), full_.size());
    EXPECT_TRUE(full_.compare(0, stream.size(), stream) == 0)
        << "the printer got " << stream.size() << " bytes that are not the listing's first";
  }

  ScratchDirectory scratch_{"srcpage-signals"};
  std::string full_;
  std::unique_ptr<Tmux> tmux_ = std::make_unique<Tmux>();
};

TEST_F(SignalLife, EndingSignalsMidRunPutTheTerminalBack) {
  // The real-time signals' ends included: each is an ending signal.
  for (int signal : {SIGQUIT, SIGTERM, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(signal);
    tmux_ = std::make_unique<Tmux>();
    SlowPrinter printer(scratch_.file("lpt1"));
    start("long.txt");
    ASSERT_TRUE(tmux_->waitForText("Processing page")) << tmux_->capture();
    pid_t pid = runningProgram();
    ASSERT_GT(pid, 0);
    // Blocked on the full FIFO by now.
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(kill(pid, signal), 0);
    expectTerminalBack(128 + signal);
    expectPrefix(printer.whole());
    EXPECT_EQ(tmux_->capture().find("PROCESSING COMPLETE."), std::string::npos);
    fs::remove(scratch_.file("lpt1"));
  }
}

// Output held by Ctrl-S when the run ends: the restore still reaches the
// terminal, so that once the user lets output go on (Ctrl-Q) the shell's
// line is in the terminal's own colours and the cursor shows.
TEST_F(SignalLife, AnEndingSignalWhileCtrlSHoldsTheOutputStillPutsTheTerminalBack) {
  SlowPrinter printer(scratch_.file("lpt1"));
  start("long.txt");
  ASSERT_TRUE(tmux_->waitForText("Processing page")) << tmux_->capture();
  const pid_t pid = runningProgram();
  ASSERT_GT(pid, 0);
  tmux_->sendKeys({"C-s"});
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(waitFor([&] { return processState(pid) == '?' || processState(pid) == 'Z'; }))
      << processState(pid);
  tmux_->sendKeys({"C-q"});
  expectTerminalBack(128 + SIGTERM);
  const auto rows = tmux_->styledScreen();
  std::istringstream text(tmux_->capture());
  int row = 0;
  for (std::string line; std::getline(text, line); ++row) {
    const auto at = line.find("[exit ");
    if (at == std::string::npos) continue;
    for (std::size_t c = at; c < at + 10; ++c) {
      SCOPED_TRACE(c);
      EXPECT_EQ(rows[static_cast<std::size_t>(row)][c].foreground, -1);
      EXPECT_EQ(rows[static_cast<std::size_t>(row)][c].background, -1);
    }
  }
  fs::remove(scratch_.file("lpt1"));
}

TEST_F(SignalLife, QuitAndDivideTrapDuringTheKeyWaitPutTheTerminalBack) {
  for (int signal : {SIGQUIT, SIGFPE}) {
    SCOPED_TRACE(signal);
    tmux_ = std::make_unique<Tmux>();
    SlowPrinter printer(scratch_.file("lpt1"));
    printer.drain();
    start("nofile.txt");
    ASSERT_TRUE(tmux_->waitForText(promptText)) << tmux_->capture();
    pid_t pid = runningProgram();
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(300ms);  // in the key wait, raw
    EXPECT_NE(paneSettings(), readFile(scratch_.file("before.txt")));
    ASSERT_EQ(kill(pid, signal), 0);
    expectTerminalBack(128 + signal);
    EXPECT_EQ(printer.whole(), "\x1b:\r\n");
    fs::remove(scratch_.file("lpt1"));
  }
}

TEST_F(SignalLife, AStopGivesTheShellItsTerminalAndAContinueTakesItBack) {
  SlowPrinter printer(scratch_.file("lpt1"));
  start("long.txt", Jobs::control);
  ASSERT_TRUE(tmux_->waitForText("Processing page")) << tmux_->capture();
  pid_t pid = runningProgram();
  ASSERT_GT(pid, 0);
  const std::string before = readFile(scratch_.file("before.txt"));
  std::this_thread::sleep_for(300ms);
  EXPECT_NE(paneSettings(), before) << "the run's own settings";
  EXPECT_FALSE(tmux_->cursorVisible());

  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(waitFor([&] { return processState(pid) == 'T'; })) << processState(pid);
  EXPECT_TRUE(waitFor([&] { return paneSettings() == before; })) << paneSettings();
  EXPECT_TRUE(tmux_->cursorVisible());
  // The shell's settings echo what is typed, over the listing's screen; the
  // line brings the job back (SIGCONT).
  tmux_->sendText("typed while stopped");
  EXPECT_TRUE(tmux_->waitForText("typed while stopped", 5s)) << tmux_->capture();
  tmux_->sendKeys({"Enter"});
  EXPECT_TRUE(waitFor([&] {
    return tmux_->capture().find("typed while stopped") == std::string::npos;
  })) << "no repaint\n"
      << tmux_->capture();
  // The listing's screen again: its texts, light grey on blue everywhere.
  EXPECT_NE(tmux_->capture().find("Processing page"), std::string::npos) << tmux_->capture();
  int otherColours = 0;
  for (const auto& row : tmux_->styledScreen()) {
    for (const auto& cell : row) otherColours += cell.pcAttribute() == 0x17 ? 0 : 1;
  }
  EXPECT_EQ(otherColours, 0);
  EXPECT_NE(paneSettings(), before);
  EXPECT_FALSE(tmux_->cursorVisible());

  printer.drain();
  expectTerminalBack(0);
  EXPECT_EQ(withoutHeaderClock(printer.whole()), full_);
  EXPECT_NE(tmux_->capture().find("PRINTING WILL BE COMPLETE SOON."), std::string::npos);
}

TEST_F(SignalLife, EveryStopGivesTheShellItsTerminal) {
  SlowPrinter printer(scratch_.file("lpt1"));
  start("long.txt", Jobs::control);
  ASSERT_TRUE(tmux_->waitForText("Processing page")) << tmux_->capture();
  pid_t pid = runningProgram();
  ASSERT_GT(pid, 0);
  const std::string before = readFile(scratch_.file("before.txt"));
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(waitFor([&] { return paneSettings() != before; })) << "the run's own settings";
    // The last while Ctrl-S holds the output: the terminal still goes back
    // at once and the run stops, so that nothing keeps a later ending signal
    // waiting.
    if (round == 3) {
      tmux_->sendKeys({"C-s"});
      std::this_thread::sleep_for(300ms);
    }
    ASSERT_EQ(kill(pid, SIGTSTP), 0);
    ASSERT_TRUE(waitFor([&] { return processState(pid) == 'T'; })) << processState(pid);
    EXPECT_TRUE(waitFor([&] { return paneSettings() == before; })) << paneSettings();
    EXPECT_TRUE(tmux_->cursorVisible());
    tmux_->sendKeys({"Enter"});  // fg
    ASSERT_TRUE(waitFor([&] { return processState(pid) != 'T'; }));
  }
  printer.drain();
  expectTerminalBack(0);
  EXPECT_EQ(withoutHeaderClock(printer.whole()), full_);
}

// srcpage as the process group's leader under a shell without job control:
// the kernel drops the stop, and the run keeps its terminal.
TEST_F(SignalLife, AStopThatDoesNotHappenKeepsTheTerminal) {
  SlowPrinter printer(scratch_.file("lpt1"));
  start("long.txt");
  ASSERT_TRUE(tmux_->waitForText("Processing page")) << tmux_->capture();
  pid_t pid = runningProgram();
  ASSERT_GT(pid, 0);
  const std::string before = readFile(scratch_.file("before.txt"));
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_NE(processState(pid), 'T');
  EXPECT_NE(paneSettings(), before) << "handed back for a stop that never came";
  EXPECT_FALSE(tmux_->cursorVisible());
  printer.drain();
  expectTerminalBack(0);
  EXPECT_EQ(withoutHeaderClock(printer.whole()), full_);
}

// Started with &: stopped at its first terminal setting until fg, which then
// must take hold.
TEST_F(SignalLife, ARunStartedInTheBackgroundDrawsOnlyInTheForeground) {
  SlowPrinter printer(scratch_.file("lpt1"));
  start("long.txt", Jobs::background);
  pid_t pid = runningProgram();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitFor([&] { return processState(pid) == 'T'; })) << processState(pid);
  EXPECT_EQ(tmux_->capture().find("Processing page"), std::string::npos) << tmux_->capture();
  tmux_->sendKeys({"Enter"});
  ASSERT_TRUE(tmux_->waitForText("Processing page")) << tmux_->capture();
  std::this_thread::sleep_for(300ms);
  EXPECT_NE(paneSettings(), readFile(scratch_.file("before.txt"))) << "the run's settings";
  EXPECT_FALSE(tmux_->cursorVisible());
  printer.drain();
  expectTerminalBack(0);
  EXPECT_EQ(withoutHeaderClock(printer.whole()), full_);
}

// Continued with bg, the run goes on without drawing over the shell's lines.
TEST_F(SignalLife, ARunContinuedInTheBackgroundDrawsNothing) {
  SlowPrinter printer(scratch_.file("lpt1"));
  start("long.txt", Jobs::stopThenBackground);
  ASSERT_TRUE(tmux_->waitForText("Processing page")) << tmux_->capture();
  pid_t pid = runningProgram();
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(waitFor([&] { return processState(pid) == 'T'; })) << processState(pid);
  tmux_->sendKeys({"Enter"});
  ASSERT_TRUE(waitFor([&] { return processState(pid) != 'T'; })) << processState(pid);
  const std::string screen = tmux_->capture();
  printer.drain();
  EXPECT_EQ(withoutHeaderClock(printer.whole()), full_);
  ASSERT_TRUE(waitFor([&] {
    const char state = processState(pid);
    return state == 'Z' || state == '?';
  }));
  EXPECT_EQ(tmux_->capture(), screen);
  tmux_->sendKeys({"Enter"});
  expectTerminalBack(0);
}

TEST_F(SignalLife, AStopInTheKeyWaitKeepsTheReportAndOneKeyStillEndsIt) {
  SlowPrinter printer(scratch_.file("lpt1"));
  printer.drain();
  start("nofile.txt", Jobs::control);
  ASSERT_TRUE(tmux_->waitForText(promptText)) << tmux_->capture();
  pid_t pid = runningProgram();
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(waitFor([&] { return processState(pid) == 'T'; })) << processState(pid);
  EXPECT_EQ(paneSettings(), readFile(scratch_.file("before.txt")));
  tmux_->sendText("back");
  tmux_->sendKeys({"Enter"});
  // Repainted: the report and the prompt where they were, the line gone.
  ASSERT_TRUE(waitFor([&] { return tmux_->capture().find("back") == std::string::npos; }))
      << tmux_->capture();
  EXPECT_NE(tmux_->capture().find("File not found in module SRCPAGE"), std::string::npos)
      << tmux_->capture();
  EXPECT_NE(tmux_->capture().find(promptText), std::string::npos) << tmux_->capture();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(tmux_->capture().find("[exit "), std::string::npos) << "the wait ended by itself";
  tmux_->sendText("k");
  expectTerminalBack(1);
}

// The report and its prompt wrap on the bottom row of a terminal narrower
// than they are: what the terminal shows as they are written is what a
// repaint of the screen's cells shows after a stop and fg.
TEST_F(SignalLife, AReportThatWrapsOnTheBottomRowShowsWhole) {
  std::string lines;
  for (int i = 0; i < 55 * 83; ++i) lines += "x\r\n";
  writeFile(scratch_.file("pages.txt"), lines + std::string(33000, 'y') + "\r\n");
  struct Case {
    int columns, rows;
    const char* file;
  };
  for (const Case& size :
       {Case{40, 10, "nofile.txt"}, Case{25, 10, "nofile.txt"}, Case{45, 25, "pages.txt"}}) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    tmux_ = std::make_unique<Tmux>(size.columns, size.rows);
    SlowPrinter printer(scratch_.file("lpt1"));
    printer.drain();
    start(size.file, Jobs::control);
    ASSERT_TRUE(tmux_->waitForText("Hit any key")) << tmux_->capture();
    pid_t pid = runningProgram();
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(300ms);  // in the key wait
    const std::string live = tmux_->capture();
    ASSERT_EQ(kill(pid, SIGTSTP), 0);
    ASSERT_TRUE(waitFor([&] { return processState(pid) == 'T'; })) << processState(pid);
    tmux_->sendKeys({"Enter"});  // fg
    EXPECT_TRUE(waitFor([&] { return tmux_->capture() == live; }, 5s)) << "live:\n"
                                                                       << live << "repainted:\n"
                                                                       << tmux_->capture();
    tmux_->sendText("k");
    expectTerminalBack(1);
    fs::remove(scratch_.file("lpt1"));
  }
}

TEST_F(SignalLife, ADivideTrapWhileThePrinterWaitsEndsWithTheReport) {
  SlowPrinter printer(scratch_.file("lpt1"));
  start("long.txt");
  ASSERT_TRUE(tmux_->waitForText("Processing page")) << tmux_->capture();
  pid_t pid = runningProgram();
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(300ms);  // the write waits on the full FIFO
  ASSERT_EQ(kill(pid, SIGFPE), 0);
  // The trap breaks the write off: the report comes while the printer still
  // takes nothing.
  ASSERT_TRUE(tmux_->waitForText("Division by zero in module SRCPAGE", 10s)) << tmux_->capture();
  ASSERT_TRUE(tmux_->waitForText(promptText)) << tmux_->capture();
  printer.drain();
  std::this_thread::sleep_for(400ms);
  tmux_->sendText("k");
  expectTerminalBack(1);
  expectPrefix(printer.whole());
}

}  // namespace
