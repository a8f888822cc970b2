// Signals against the POSIX platform, each in a child process of its own:
// what a signal that ends the run leaves in the printer file, the divide
// trap against a buffer write-out, and signals that wait or stay ignored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <thread>

#include "posix/EndOfRun.h"
#include "posix/PosixPlatform.h"
#include "posix/PosixSignals.h"
#include "posix/TerminalDisplay.h"
#include "support/Scratch.h"
#include "support/TrapFires.h"

namespace srcpage::posix {
namespace {

using namespace platform;

using testsupport::readFile;

// The wait status of a child that runs body and then exits with 0, or -1
// when it did not end within a time no load reaches (then it is killed): it
// hung.
int inChild(const std::function<void()>& body) {
  pid_t child = fork();
  if (child == 0) {
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    body();
    _exit(0);
  }
  int status = 0;
  for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; ++waited) {
    if (waited == 2000) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    usleep(5000);
  }
  return status;
}

class PosixSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("SRCPAGE_LPT1", file_.c_str(), 1); }
  void TearDown() override { unsetenv("SRCPAGE_LPT1"); }

  testsupport::ScratchDirectory scratch_{"srcpage-signals"};
  std::string file_ = scratch_.file("out.prn").string();
  char name_[8] = "srcpage";
  char* argv_[1] = {name_};
};

// The stream a test writes: only a full buffer or a flush writes it out.
uint8_t streamByte(std::size_t at) { return static_cast<uint8_t>('a' + at % 23); }

TEST_F(PosixSignalsTest, ADivideTrapSentDuringWriteOutsNeverWritesABufferTwice) {
  // SIGFPE comes at a random moment while the buffer goes out every few
  // bytes, so that most of the time is spent in write-outs; whatever the
  // trap interrupts, the file is a prefix of the stream, each byte once.
  constexpr std::size_t streamSize = 4 * PosixPlatform::printerBufferSize;
  for (int run = 0; run < 30; ++run) {
    SCOPED_TRACE(run);
    int status = inChild([&] {
      PosixPlatform os(1, argv_);
      Handle printer = -1;
      std::thread sender;
      // The trap comes once the write-outs run, however late the thread starts.
      std::atomic<bool> writing{false};
      bool trapped = testsupport::trapFires(os, [&] {
        if (!os.open(printerDeviceName, Access::write, printer).ok()) _exit(90);
        sender = std::thread([&, main = pthread_self()] {
          while (!writing.load()) std::this_thread::yield();
          std::this_thread::sleep_for(std::chrono::microseconds(300 + run * 71));
          pthread_kill(main, SIGFPE);
        });
        for (std::size_t at = 0; at < streamSize; ++at) {
          if (!os.write(printer, streamByte(at)).ok()) _exit(91);
          if (at % 3 == 0) {
            (void)os.flush(printer);
            writing.store(true);
          }
        }
      });
      sender.join();
      (void)os.close(printer);
      _exit(trapped ? 0 : 92);
    });
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string printed = readFile(file_);
    ASSERT_LT(printed.size(), streamSize);
    for (std::size_t at = 0; at < printed.size(); ++at) {
      if (static_cast<uint8_t>(printed[at]) != streamByte(at)) {
        FAIL() << "byte " << at << " of " << printed.size() << " is not the stream's";
      }
    }
  }
}

TEST_F(PosixSignalsTest, ASignalDuringAWriteOutWaitsForIt) {
  // A write-out holds signals; SIGTERM then ends the run after it, with
  // the rest of the bytes written once.
  int status = inChild([&] {
    PosixPlatform os(1, argv_);
    Handle printer = -1;
    if (!os.open(printerDeviceName, Access::write, printer).ok()) _exit(90);
    for (char byte : std::string("page one")) (void)os.write(printer, static_cast<uint8_t>(byte));
    {
      posix::HeldSignals held;
      raise(SIGTERM);
      (void)os.flush(printer);
      for (char byte : std::string(", two")) (void)os.write(printer, static_cast<uint8_t>(byte));
    }
    _exit(93);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(readFile(file_), "page one, two");
}

#if defined(__x86_64__)
TEST_F(PosixSignalsTest, ASignalHeldWhenADivideFaultEndsTheBodyStillComes) {
  // The fault leaves the write-out that held SIGUSR1 without its end.
  int status = inChild([&] {
    PosixPlatform os(1, argv_);
    alignas(posix::HeldSignals) static unsigned char storage[sizeof(posix::HeldSignals)];
    os.runTrappingDivide(
        [] {
          new (storage) posix::HeldSignals;
          raise(SIGUSR1);
          asm volatile("xor %%ecx, %%ecx\n\tmov $1, %%eax\n\tcltd\n\tidiv %%ecx" ::
                           : "eax", "ecx", "edx", "cc");
        },
        [] { _exit(94); });
    _exit(95);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGUSR1);
}
#endif

TEST_F(PosixSignalsTest, ASignalIgnoredAtTheStartStaysIgnored) {
  for (int signal : {SIGHUP, SIGQUIT, SIGTSTP}) {
    SCOPED_TRACE(signal);
    int status = inChild([&] {
      ::signal(signal, SIG_IGN);
      PosixPlatform os(1, argv_);
      raise(signal);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST_F(PosixSignalsTest, AStopWritesStandardOutputOutOnce) {
  // What the stop's hand-back wrote out of standard output's buffer is not
  // written again by the buffer's next write-out.
  const std::string output = scratch_.file("stdout").string();
  int status = inChild([&] {
    int file = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDOUT_FILENO);
    PosixPlatform os(1, argv_);
    for (char byte : std::string("Welcome"))
      (void)os.write(stdoutHandle, static_cast<uint8_t>(byte));
    handTerminalOver();
    (void)takeTerminal();
    (void)os.flush(stdoutHandle);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(readFile(output), "Welcome");
}

TEST_F(PosixSignalsTest, AnEndingSignalGivesUpOnAStandardOutputThatTakesNothing) {
  // The signal's handler writes standard output's buffer out with every
  // signal of ours blocked; the deadline's SIGALRM must still come.
  int status = inChild([&] {
    int ends[2];
    if (pipe(ends) != 0) _exit(70);
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    char block[4096] = {};
    while (::write(ends[1], block, sizeof block) > 0) {
    }
    fcntl(ends[1], F_SETFL, 0);
    dup2(ends[1], STDOUT_FILENO);  // nobody reads it
    PosixPlatform os(1, argv_);
    for (char byte : std::string("held")) (void)os.write(stdoutHandle, static_cast<uint8_t>(byte));
    raise(SIGTERM);
  });
  ASSERT_NE(status, -1) << "the write-out waited for ever";
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST_F(PosixSignalsTest, AnEndingSignalOrAStopGivesUpOnATerminalThatTakesNothing) {
  // A pty whose master reads nothing and whose output is full: the restore's
  // bytes cannot go, and the end or the stop goes on without them, the
  // settings put back. The run is a job whose process group has its parent
  // outside it, so that a stop does stop it.
  for (int signal : {SIGTERM, SIGTSTP}) {
    SCOPED_TRACE(strsignal(signal));
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string name = ::ptsname(master);
    int terminal = ::open(name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(terminal, &before), 0);
    int status = inChild([&] {
      // Only the test reads nothing from the master; a run that waits for
      // ever meets the hang-up when the test closes it.
      ::close(master);
      pid_t job = fork();
      if (job == 0) {
        setpgid(0, 0);
        PosixPlatform os(1, argv_);
        TerminalDisplay display(terminal, 10, 3);
        emergency.display.store(&display);
        emergency.terminal.store(&display);
        int full = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        char block[1024];
        std::fill(std::begin(block), std::end(block), 'x');
        while (::write(full, block, sizeof block) > 0) {
        }
        raise(signal);
        _exit(0);
      }
      setpgid(job, job);
      int jobStatus = 0;
      waitpid(job, &jobStatus, WUNTRACED);
      if (WIFSTOPPED(jobStatus)) {
        kill(job, SIGTERM);
        kill(job, SIGCONT);
        waitpid(job, &jobStatus, 0);
      }
      _exit(WIFSIGNALED(jobStatus) && WTERMSIG(jobStatus) == SIGTERM ? 0 : 1);
    });
    ASSERT_NE(status, -1) << "the restore waited for ever";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    termios after{};
    ASSERT_EQ(tcgetattr(terminal, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    ::close(master);  // first: the terminal's close would wait for its output to go
    ::close(terminal);
  }
}

TEST_F(PosixSignalsTest, AnEndingSignalThatComesDuringAStopsHandBackEndsTheRunInsteadOfIt) {
  // The job's process group has its parent outside it, so a stop does stop
  // it. An ending signal waits while the stop's handler runs; once the
  // terminal is handed back the run ends of it rather than stop with it
  // waiting until a continue.
  int status = inChild([&] {
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      SignalHandlers handlers({.putEverythingBack = [] {},
                               .putTerminalBack = [] { raise(SIGTERM); },
                               .takeTerminal = [] { return true; }});
      raise(SIGTSTP);
      _exit(0);
    }
    setpgid(job, job);
    int jobStatus = 0;
    waitpid(job, &jobStatus, WUNTRACED);
    if (WIFSTOPPED(jobStatus)) {
      kill(job, SIGKILL);
      _exit(1);
    }
    _exit(WIFSIGNALED(jobStatus) && WTERMSIG(jobStatus) == SIGTERM ? 0 : 2);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: it stopped";
}

// Everything the pty's master has to read now.
std::string drain(int master) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 200) <= 0) return bytes;
    ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

TEST_F(PosixSignalsTest, AContinueTakesTheTerminalOnlyAfterAStopAndInTheForeground) {
  // The program runs as a job on a pty of its own, in the foreground. A
  // stray SIGCONT repaints nothing; stopped and continued in the background
  // (bg) it must neither repaint nor set the terminal, which would stop it
  // again with SIGTTOU, not even when an ending signal comes then.
  constexpr char hideCursor[] = "\033[?25l";
  int status = inChild([&] {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) _exit(80);
    setsid();
    int terminal = ::open(::ptsname(master), O_RDWR);
    winsize size{3, 10, 0, 0};
    if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(81);
    ::ioctl(terminal, TIOCSWINSZ, &size);
    ::signal(SIGTTOU, SIG_IGN);  // to take the foreground back
    pid_t job = fork();
    if (job == 0) {
      ::signal(SIGTTOU, SIG_DFL);
      setpgid(0, 0);
      dup2(terminal, STDOUT_FILENO);
      // Set up only once in the foreground: before the parent hands it over,
      // the terminal's settings would stop the job at once (SIGTTOU).
      while (tcgetpgrp(STDOUT_FILENO) != getpgrp()) usleep(1000);
      PosixPlatform os(1, argv_);
      os.display().flush();
      for (char byte : std::string("<a>")) os.directConsoleOutput(static_cast<uint8_t>(byte));
      raise(SIGCONT);
      for (char byte : std::string("<b>")) os.directConsoleOutput(static_cast<uint8_t>(byte));
      raise(SIGTSTP);
      for (char byte : std::string("<c>")) os.directConsoleOutput(static_cast<uint8_t>(byte));
      raise(SIGTERM);
      _exit(0);
    }
    setpgid(job, job);
    tcsetpgrp(terminal, job);
    int jobStatus = 0;
    if (waitpid(job, &jobStatus, WUNTRACED) != job || !WIFSTOPPED(jobStatus)) _exit(82);
    tcsetpgrp(terminal, getpgrp());
    kill(job, SIGCONT);
    if (waitpid(job, &jobStatus, WUNTRACED) != job) _exit(83);
    // Stopped again: it set the terminal.
    if (!WIFSIGNALED(jobStatus) || WTERMSIG(jobStatus) != SIGTERM) _exit(84);
    const std::string shown = drain(master);
    auto between = [&](const char* from, const char* to) {
      auto start = shown.find(from);
      auto end = shown.find(to);
      if (start == std::string::npos || end == std::string::npos) _exit(85);
      return shown.substr(start, end - start);
    };
    if (between("<a>", "<b>").find(hideCursor) != std::string::npos) _exit(86);
    if (between("<b>", "<c>").find(hideCursor) != std::string::npos) _exit(87);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TerminalResume, RepaintsEveryCellTheConsoleOutputIncludedAndPutsTheCursorBack) {
  // The report's bytes went straight to the terminal at the cursor; where
  // they scroll the screen, the cells scroll with them.
  const std::string grey = TerminalDisplay::colourSequence(0x17);
  const std::string plain = TerminalDisplay::colourSequence(0x07);
  const std::string report = TerminalDisplay::colourSequence(0x1E);
  struct Case {
    const char* name;
    std::string console;
    std::string expected;
  };
  const Case cases[] = {
      {"the report fits, its last column waits to wrap", "Er",
       "\033[1;1H" + grey + "a\u250C" + plain + " \033[2;1H " + report + "Er" + report +
           "\033[2;3Hr"},
      {"the report scrolls the screen", "Er\r\nX",
       "\033[1;1H" + plain + " " + report + "Er\033[2;1HX  " + report + "\033[2;2H"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    auto written = [&] {
      std::string bytes;
      char buffer[4096];
      ssize_t got = 0;
      while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, got);
      return bytes;
    };
    {
      TerminalDisplay display(fds[1], 3, 2);
      display.followsStandardOutput();
      const Cell text[] = {{'a', 0x17}, {0xDA, 0x17}};
      display.writeCells(1, 1, text);
      display.setCursor(2, 2, 0x1E);
      display.flush();
      for (char byte : c.console) display.followConsoleOutput(static_cast<uint8_t>(byte));
      written();
      display.resume();
      EXPECT_EQ(written(), "\033[?25l" + c.expected);
    }
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

TerminalDisplay* displayToResume = nullptr;
int pipeToDrain = -1;

// A continue that lands while the display waits for the terminal: the
// handler resumes, and the terminal reads what it was slow to take.
void continueAndDrain(int) {
  displayToResume->resume();
  char buffer[4096];
  while (::read(pipeToDrain, buffer, sizeof buffer) > 0) {
  }
}

TEST(TerminalResume, AContinueDuringAScrollRepaintsWhenTheScrollEnds) {
  // The report's line feed on the last row scrolls the screen, and no flush
  // follows it: the scroll's own end must do the repaint it held back.
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  {
    TerminalDisplay display(fds[1], 3, 2);
    display.followsStandardOutput();
    display.setCursor(2, 1, 0x1E);
    display.flush();
    const std::string filler(4096, 'f');
    while (::write(fds[1], filler.data(), filler.size()) > 0) {
    }
    displayToResume = &display;
    pipeToDrain = fds[0];
    struct sigaction alarm {};
    alarm.sa_handler = continueAndDrain;
    sigemptyset(&alarm.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGALRM, &alarm, &before), 0);
    itimerval soon{{0, 0}, {0, 20'000}};
    setitimer(ITIMER_REAL, &soon, nullptr);
    display.followConsoleOutput('\n');  // waits on the full pipe until the alarm
    sigaction(SIGALRM, &before, nullptr);
    std::string after;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) after.append(buffer, got);
    ASSERT_NE(after.find("\033[?25l"), std::string::npos) << "no repaint";
    EXPECT_LT(after.find("\033[2;1H   "), after.find("\033[?25l")) << "the scroll's bytes are lost";
    displayToResume = nullptr;
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace srcpage::posix
