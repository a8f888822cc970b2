// The built program on a pty of its own, signalled where its terminal makes
// the end hard: right after its first terminal setting, and while the
// terminal never drains. The terminal's settings come back all the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "support/NumberedLines.h"
#include "support/Scratch.h"

namespace {

using namespace srcpage::testsupport;

struct PtyRun {
  int status = -1;
  termios before{}, after{};
};

// The program without the sanitizers (which must come first of all
// libraries) and with preload, on a pty of its own.
// Whatever it writes is taken, so that no write of it waits; watch sees what
// it showed so far, once it started, until the run ends (or is killed after
// 20 s).
PtyRun runOnPty(const ScratchDirectory& scratch, const std::string& printer, const char* preload,
                const std::function<void(pid_t, const std::string&)>& watch) {
  PtyRun run;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  tcgetattr(slave, &run.before);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    if (chdir(scratch.path().c_str()) != 0) _exit(126);
    for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
    setenv("SRCPAGE_LPT1", printer.c_str(), 1);
    setenv("LD_PRELOAD", preload, 1);
    execl(SRCPAGE_UNSANITIZED_BINARY, SRCPAGE_UNSANITIZED_BINARY, "a.txt", nullptr);
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  fcntl(master, F_SETFL, O_NONBLOCK);
  std::string shown;
  while (waitpid(child, &run.status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
    char buffer[4096];
    for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) {
      shown.append(buffer, static_cast<std::size_t>(got));
    }
    watch(child, shown);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (waitpid(child, &run.status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &run.status, 0);
    run.status = -1;
  }
  tcgetattr(slave, &run.after);
  close(slave);
  close(master);
  return run;
}

void expectSettingsBack(const PtyRun& run) {
  EXPECT_EQ(run.after.c_lflag, run.before.c_lflag);
  EXPECT_EQ(std::memcmp(run.after.c_cc, run.before.c_cc, sizeof run.before.c_cc), 0);
}

TEST(StartWindow, ASignalAtTheFirstSettingStillPutsTheTerminalBack) {
  ScratchDirectory scratch("srcpage-window");
  writeFile(scratch.file("a.txt"), "hello\r\n");
  const PtyRun run = runOnPty(scratch, scratch.file("lpt1.prn").string(), SIGNAL_AFTER_SETTINGS,
                              [](pid_t, const std::string&) {});
  EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGTERM) << run.status;
  expectSettingsBack(run);
}

// A terminal that never drains (a serial line held by flow control): the
// settings put back at an ending signal cannot wait for the output to drain,
// so they are put back at once when the end can wait no longer.
TEST(StartWindow, AnEndingSignalPutsTheSettingsBackOnATerminalThatNeverDrains) {
  ScratchDirectory scratch("srcpage-window");
  writeFile(scratch.file("a.txt"), numberedLines(20000));
  // A printer that takes nothing: the run waits on it, mid-listing.
  const std::string printer = scratch.file("lpt1").string();
  ASSERT_EQ(mkfifo(printer.c_str(), 0600), 0);
  const int held = ::open(printer.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  bool sent = false;
  const PtyRun run =
      runOnPty(scratch, printer, NEVER_DRAINS, [&](pid_t pid, const std::string& shown) {
        if (!sent && shown.find("Processing page") != std::string::npos) {
          sent = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          kill(pid, SIGTERM);
        }
      });
  ::close(held);
  ASSERT_NE(run.status, -1) << "the end waited for the terminal for ever";
  EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGTERM) << run.status;
  expectSettingsBack(run);
}

}  // namespace
