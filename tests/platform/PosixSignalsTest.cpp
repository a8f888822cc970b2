// Signals against the POSIX platform, each in a child process of its own:
// what a signal that ends the run leaves in the printer file, the divide
// trap against a buffer write-out, and signals that wait or stay ignored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/PosixPlatform.h"
#include "platform/PosixSignals.h"
#include "platform/TerminalDisplay.h"
#include "support/Scratch.h"

namespace srcpage::platform {
namespace {

using testsupport::readFile;

// The wait status of a child that runs body and then exits with 0.
int inChild(const std::function<void()>& body) {
  pid_t child = fork();
  if (child == 0) {
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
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

// The stream a test writes: no page ends, so only a full buffer writes out.
uint8_t streamByte(std::size_t at) {
  auto byte = static_cast<uint8_t>('a' + at % 23);
  return endsPrinterPage(byte) ? 'x' : byte;
}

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
      bool trapped = os.runTrappingDivide([&] {
        if (!os.open(printerDeviceName, Access::write, printer).ok()) _exit(90);
        sender = std::thread([&, main = pthread_self()] {
          std::this_thread::sleep_for(std::chrono::microseconds(300 + run * 71));
          pthread_kill(main, SIGFPE);
        });
        for (std::size_t at = 0; at < streamSize; ++at) {
          if (!os.write(printer, streamByte(at)).ok()) _exit(91);
          if (at % 3 == 0) os.flush(printer);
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
    for (char byte : std::string("page one")) os.write(printer, static_cast<uint8_t>(byte));
    {
      posix::HeldSignals held;
      raise(SIGTERM);
      os.flush(printer);
      for (char byte : std::string(", two")) os.write(printer, static_cast<uint8_t>(byte));
    }
    _exit(93);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(readFile(file_), "page one, two");
}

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

TEST(TerminalResume, RepaintsEveryCellThenTheConsoleBytesSinceTheLastUpdate) {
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
    const Cell text[] = {{'a', 0x17}, {0xDA, 0x17}};
    display.writeCells(1, 1, text);
    display.setCursor(2, 2, 0x1E);
    display.flush();
    written();
    // The report's bytes went straight to the terminal at the cursor.
    for (char byte : std::string("Er")) display.noteConsoleOutput(static_cast<uint8_t>(byte));
    display.resume();
    const std::string grey = TerminalDisplay::colourSequence(0x17);
    const std::string plain = TerminalDisplay::colourSequence(0x07);
    EXPECT_EQ(written(), "\033[?25l\033[1;1H" + grey + "a\u250C" + plain + " \033[2;1H   " +
                             TerminalDisplay::colourSequence(0x1E) + "\033[2;2HEr");

    // Once the display drew again those bytes are gone under it.
    display.writeCells(2, 1, text);
    display.flush();
    written();
    display.resume();
    EXPECT_EQ(written().find("Er"), std::string::npos);
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace srcpage::platform
