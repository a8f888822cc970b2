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
  // SIGFPE comes at random moments while buffers of 64 KiB fill and go out;
  // whatever the trap interrupts, the file is a prefix of the stream.
  constexpr std::size_t streamSize = 40 * PosixPlatform::printerBufferSize;
  for (int run = 0; run < 30; ++run) {
    SCOPED_TRACE(run);
    int status = inChild([&] {
      PosixPlatform os(1, argv_);
      Handle printer = -1;
      std::atomic<bool> sent{false};
      std::thread sender;
      bool trapped = os.runTrappingDivide([&] {
        if (!os.open(printerDeviceName, Access::write, printer).ok()) _exit(90);
        sender = std::thread([&, main = pthread_self()] {
          std::this_thread::sleep_for(std::chrono::microseconds(200 + run * 97));
          pthread_kill(main, SIGFPE);
          sent = true;
        });
        for (std::size_t at = 0; at < streamSize; ++at) {
          if (!os.write(printer, streamByte(at)).ok()) _exit(91);
          // The trap is taken at a service call, at the latest here.
          if (sent && at % 1000 == 0) os.flush(printer);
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

}  // namespace
}  // namespace srcpage::platform
