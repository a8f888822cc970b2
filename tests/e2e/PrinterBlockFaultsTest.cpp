// The FIFO and the device printer, written a page at a time, end to end: a
// fault met by byte N of the stream names the item of that byte, as a
// printer file whose disk takes N bytes does, and it is reported while the
// screen shows that byte's page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/HeaderClock.h"
#include "support/NumberedLines.h"
#include "support/ProgramRun.h"
#include "support/ProgramTexts.h"
#include "support/Scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace srcpage::testsupport;

class PrinterBlockFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(scratch_.file("test.txt"), numberedLines(400, 1));
    ASSERT_EQ(runProgram(SRCPAGE_BINARY, program(scratch_.file("whole.prn").string())), 0);
    stream_ = withoutHeaderClock(readFile(scratch_.file("whole.prn")));
  }

  ProgramRun program(const std::string& printer) const {
    return {.directory = scratch_.path(),
            .arguments = {"test.txt"},
            .environment = {{"SRCPAGE_LPT1", printer}},
            .unset = {"NO87"},
            .output = scratch_.file("screen.txt"),
            .error = scratch_.file("error.txt")};
  }
  std::string screen() const { return readFile(scratch_.file("screen.txt")); }

  // The screen of a run whose printer takes `taken` bytes, then fails: a
  // device, or a printer file that has no room reserved (a file-size limit
  // is in reach) and so is written out at each page end. A preload stands
  // for the failing printer; it goes with the program built without the
  // sanitizers.
  std::string faultScreen(std::size_t taken, const std::string& device = {},
                          bool counts = true) const {
    const std::string file = scratch_.file("limited.prn").string();
    fs::remove(file);
    ProgramRun run = program(device.empty() ? file : device);
    run.environment["LD_PRELOAD"] = FAILING_DEVICE;
    run.environment["SRCPAGE_TEST_DEVICE_PATH"] = device.empty() ? file : device;
    run.environment["SRCPAGE_TEST_DEVICE_TAKES"] = std::to_string(taken);
    run.environment["SRCPAGE_TEST_DEVICE_COUNTS"] = counts ? "1" : "0";
    run.prepare = [] {
      constexpr rlim_t nearLimit = 64 * 1024;
      const rlimit size{nearLimit, nearLimit};
      return setrlimit(RLIMIT_FSIZE, &size) == 0;
    };
    EXPECT_EQ(runProgram(SRCPAGE_UNSANITIZED_BINARY, run), 1);
    if (device.empty()) {
      EXPECT_EQ(readFile(file).size(), taken);
    }
    return screen();
  }
  std::string fileScreen(std::size_t taken) const { return faultScreen(taken); }

  // The report's address, and that it came while the screen showed the page
  // of the stream's byte `fault`, before the next and the completion texts.
  std::string addressOnPageOf(const std::string& shown, std::size_t fault) const {
    const auto page =
        1 + std::count(stream_.begin(), stream_.begin() + static_cast<long>(fault), '\x0c');
    const std::string current = "Processing page " + std::to_string(page) + " ";
    const std::string next = "Processing page " + std::to_string(page + 1) + " ";
    const std::size_t report = shown.find(" at address ");
    EXPECT_NE(report, std::string::npos) << shown;
    if (report == std::string::npos) return "none";
    EXPECT_LT(shown.find(current), report) << shown;
    EXPECT_EQ(shown.find(next), std::string::npos) << shown;
    EXPECT_EQ(shown.find(processingComplete), std::string::npos) << shown;
    return shown.substr(report + 12, 9);
  }

  ScratchDirectory scratch_{"srcpage-devicefaults"};
  std::string stream_;  // the whole listing, its header clocks masked
};

TEST_F(PrinterBlockFaults, ADeviceThatFailsAfterNBytesNamesTheItemOfByteN) {
  const std::size_t firstEject = stream_.find('\x0c');
  const std::size_t thirdEject = stream_.find('\x0c', stream_.find('\x0c', firstEject + 1) + 1);
  const std::size_t closing = stream_.size() - closingLine.size();
  // N: the set-up line's first byte, a header's, the first byte of the
  // block after a page end (the eject's line end), a listing line's text,
  // the eject itself, the closing line's bytes
  const std::pair<const char*, std::size_t> cases[] = {
      {"set-up line", 0},
      {"first header", 30},
      {"a block's first byte", firstEject + 1},
      {"a line's text", firstEject + 400},
      {"an eject", thirdEject},
      {"the closing byte", closing},
      {"the closing line end", closing + 2},
  };
  for (const auto& [name, taken] : cases) {
    SCOPED_TRACE(name);
    const std::string file = addressOnPageOf(fileScreen(taken), taken);
    const std::string device = faultScreen(taken, "/dev/null");
    EXPECT_EQ(addressOnPageOf(device, taken), file);
    EXPECT_NE(device.find(reportStart("Device fault")), std::string::npos) << device;

    // A device that tells no count fails the write that would cross N
    // whole: the fault stands at the first byte of that block, or at the
    // closing line's byte, which is a write of its own.
    const std::size_t eject = taken == 0 ? std::string::npos : stream_.rfind('\x0c', taken - 1);
    const std::size_t blockStart =
        taken >= closing ? taken : (eject == std::string::npos ? 0 : eject + 1);
    const std::string untold = addressOnPageOf(faultScreen(taken, "/dev/null", false), blockStart);
    EXPECT_EQ(untold, addressOnPageOf(fileScreen(blockStart), blockStart));
  }
}

TEST_F(PrinterBlockFaults, AFifoWhoseReaderGoesAfterNBytesNamesTheItemOfTheFirstByteNotTaken) {
  const fs::path fifo = scratch_.file("lpt1");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // N read by the reader, in the first page, the second, the fifth
  for (const std::size_t read : {100UL, 1500UL, 5000UL}) {
    SCOPED_TRACE(read);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // A FIFO of one memory page: the bytes it held when its reader went are
    // few, and counted below.
    ASSERT_EQ(fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
    const pid_t child = startProgram(SRCPAGE_BINARY, program(fifo.string()));
    std::size_t got = 0;
    char buffer[4096];
    while (got < read) {
      pollfd ready{reader, POLLIN, 0};
      ASSERT_GT(poll(&ready, 1, 10000), 0);
      const ssize_t n = ::read(reader, buffer, std::min(sizeof buffer, read - got));
      ASSERT_GT(n, 0);
      got += static_cast<std::size_t>(n);
    }
    // The program stopped while the reader goes: what the FIFO took is what
    // was read and what it still holds.
    ASSERT_EQ(kill(child, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    int held = 0;
    ASSERT_EQ(ioctl(reader, FIONREAD, &held), 0);
    ::close(reader);
    ASSERT_EQ(kill(child, SIGCONT), 0);
    const std::size_t taken = read + static_cast<std::size_t>(held);
    EXPECT_EQ(waitForProgram(child), 1);
    const std::string fifoScreen = screen();
    EXPECT_NE(fifoScreen.find(reportStart("Device fault")), std::string::npos) << fifoScreen;
    EXPECT_EQ(addressOnPageOf(fifoScreen, taken), addressOnPageOf(fileScreen(taken), taken));
  }
}

}  // namespace
