// The built program signalled right after its first terminal setting: the
// terminal's settings come back all the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "support/Scratch.h"

namespace {

using namespace srcpage::testsupport;

TEST(StartWindow, ASignalAtTheFirstSettingStillPutsTheTerminalBack) {
  ScratchDirectory scratch("srcpage-window");
  writeFile(scratch.file("a.txt"), "hello\r\n");
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  const std::string printer = scratch.file("lpt1.prn").string();
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    if (chdir(scratch.path().c_str()) != 0) _exit(126);
    for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
    setenv("SRCPAGE_LPT1", printer.c_str(), 1);
    // The sanitizers must come first of all libraries: the program without them.
    setenv("LD_PRELOAD", SIGNAL_AFTER_SETTINGS, 1);
    execl(SRCPAGE_UNSANITIZED_BINARY, SRCPAGE_UNSANITIZED_BINARY, "a.txt", nullptr);
    _exit(127);
  }
  // Whatever the program writes is taken, so that no write of it waits.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  fcntl(master, F_SETFL, O_NONBLOCK);
  while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
    char buffer[4096];
    while (read(master, buffer, sizeof buffer) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
  close(slave);
  close(master);
}

}  // namespace
