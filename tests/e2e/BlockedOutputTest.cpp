// The built program while its standard output takes no more bytes (a reader
// that stopped reading): an ending signal still ends it at once, and a stop
// and a continue sent meanwhile leave it running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/NumberedLines.h"
#include "support/ProcessState.h"
#include "support/ProgramRun.h"
#include "support/Scratch.h"

namespace {

using namespace std::chrono_literals;
using namespace srcpage::testsupport;

// A process of its own under a session leader that waits for it: a job of a
// shell, whose process group is not orphaned, so that a stop does stop it.
bool becomeAJob() {
  const pid_t job = fork();
  if (job < 0) return false;
  if (job == 0) return setpgid(0, 0) == 0;
  int status = 0;
  while (waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)) {
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

pid_t onlyChild(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                         "/children");
  pid_t child = -1;
  children >> child;
  return child;
}

// Whether the process sleeps in a write to a pipe that has no room.
bool waitsInPipeWrite(pid_t pid) {
  std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
  std::string where;
  wchan >> where;
  return where.ends_with("pipe_write");  // pipe_write, anon_pipe_write by kernel
}

// Its exit status, or -1 when it did not end within the time (then killed).
int endsWithin(pid_t pid, std::chrono::milliseconds time) {
  const auto deadline = std::chrono::steady_clock::now() + time;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(5ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class BlockedOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(scratch_.file("long.txt"), numberedLines(30000));
    ASSERT_EQ(mkfifo(scratch_.file("out").c_str(), 0600), 0);
    reader_ = ::open(scratch_.file("out").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader_, 0);
    fcntl(reader_, F_SETPIPE_SZ, 4096);
  }
  void TearDown() override {
    if (reader_ >= 0) ::close(reader_);
  }

  // The run as a job, standard output into the FIFO that nobody reads yet;
  // its pid once its write waits for room there.
  pid_t startBlocked(const char* printer) {
    ProgramRun run{.directory = scratch_.path(), .arguments = {"long.txt"}};
    run.environment = {{"SRCPAGE_LPT1", printer}};
    run.output = scratch_.file("out");
    run.prepare = becomeAJob;
    leader_ = startProgram(SRCPAGE_BINARY, run);
    pid_t program = -1;
    for (int i = 0; i < 500 && (program <= 0 || !waitsInPipeWrite(program)); ++i) {
      std::this_thread::sleep_for(10ms);
      program = onlyChild(leader_);
    }
    return program > 0 && waitsInPipeWrite(program) ? program : -1;
  }

  void drain() {
    char buffer[4096];
    while (::read(reader_, buffer, sizeof buffer) > 0) {
    }
  }

  ScratchDirectory scratch_{"srcpage-blocked"};
  int reader_ = -1;
  pid_t leader_ = -1;
};

TEST_F(BlockedOutput, AnEndingSignalEndsTheRunAtOnce) {
  // The printer a regular file (a block buffer of its own) and a device.
  for (const char* printer : {"lpt1.prn", "/dev/null"}) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) {
      SCOPED_TRACE(std::string(printer) + " " + strsignal(signal));
      const pid_t program = startBlocked(printer);
      ASSERT_GT(program, 0);
      ASSERT_EQ(kill(program, signal), 0);
      // Allowing for a loaded machine: a held signal waited for ever.
      EXPECT_EQ(endsWithin(leader_, 3s), 128 + signal);
      drain();
    }
  }
}

TEST_F(BlockedOutput, AStopAndAContinueMeanwhileLeaveTheRunGoing) {
  const pid_t program = startBlocked("lpt1.prn");
  ASSERT_GT(program, 0);
  ASSERT_EQ(kill(program, SIGTSTP), 0);
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(kill(program, SIGCONT), 0);
  std::this_thread::sleep_for(100ms);
  // Reading on lets the write-out end; then the run must go on by itself.
  std::thread reading([&] {
    for (int i = 0; i < 1000 && processState(program) != '?'; ++i) {
      drain();
      std::this_thread::sleep_for(5ms);
    }
  });
  const int status = endsWithin(leader_, 10s);
  reading.join();
  EXPECT_EQ(status, 0) << "left stopped";
}

}  // namespace
