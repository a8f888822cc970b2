// The built program with standard output into a FIFO: the screen's lines
// come while the listing runs, the last held one before the run waits, and
// the bytes are those a file gets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/NumberedLines.h"
#include "support/ProgramRun.h"
#include "support/Scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace srcpage::testsupport;
using Clock = std::chrono::steady_clock;

ProgramRun runInto(const fs::path& directory, const fs::path& output) {
  ProgramRun run;
  run.directory = directory;
  run.arguments = {"test.txt"};
  run.environment = {{"SRCPAGE_LPT1", (directory / "lpt1.prn").string()}};
  run.unset = {"NO87"};
  run.output = output;
  return run;
}

TEST(ScreenPace, APipeGetsTheLinesWhileTheListingRuns) {
  ScratchDirectory scratch("srcpage-pace");
  std::string text;
  for (int i = 1; i <= 1000000; ++i) text += "line " + std::to_string(i) + " of the listing\r\n";
  writeFile(scratch.file("test.txt"), text);

  ASSERT_EQ(runProgram(SRCPAGE_BINARY, runInto(scratch.path(), scratch.file("stdout.txt"))), 0);
  const std::string expected = readFile(scratch.file("stdout.txt"));

  const fs::path fifo = scratch.file("screen");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const pid_t child = startProgram(SRCPAGE_BINARY, runInto(scratch.path(), fifo));

  // A slow reader: it looks at the pipe every 10 ms and counts the batches
  // of bytes it finds.
  std::string got;
  std::size_t arrivals = 0;
  bool writerSeen = false;
  for (const auto deadline = Clock::now() + std::chrono::seconds(30); Clock::now() < deadline;) {
    pollfd ready{reader, POLLIN, 0};
    ::poll(&ready, 1, 10);
    char bytes[65536];
    const ssize_t n = ::read(reader, bytes, sizeof bytes);
    if (n > 0) {
      got.append(bytes, static_cast<std::size_t>(n));
      ++arrivals;
      writerSeen = true;
    } else if (n == 0 && writerSeen) {
      break;  // the program closed its end
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(reader);
  EXPECT_EQ(waitForProgram(child), 0);
  EXPECT_EQ(got, expected);

  // The lines came while the listing ran, not all at its end: the listing is
  // long enough to outlast the pace's interval many times over even on an
  // idle machine, and a loaded one only makes it longer. How soon
  // after its end each one goes is the pace's, shown on a clock of the
  // test's own (ScreenPaceClock): a wall-clock bound here would measure the
  // machine's load.
  EXPECT_GT(arrivals, 1u);
}

TEST(ScreenPace, ALineHeldByThePaceGoesOutBeforeTheSourceKeepsTheRunWaiting) {
  // The source a FIFO that the test feeds: once the run waits for more of
  // it, the screen's last line must have reached the reader.
  ScratchDirectory scratch("srcpage-pace");
  const fs::path feed = scratch.file("feed");
  const fs::path screen = scratch.file("screen");
  ASSERT_EQ(mkfifo(feed.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(screen.c_str(), 0600), 0);
  const int reader = ::open(screen.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int writer = ::open(feed.c_str(), O_RDWR | O_CLOEXEC);  // never waits for a reader
  ASSERT_GE(writer, 0);
  ProgramRun run = runInto(scratch.path(), screen);
  run.arguments = {"feed"};
  const pid_t child = startProgram(SRCPAGE_BINARY, run);

  const std::string lines = numberedLines(60, 1);
  ASSERT_EQ(::write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  std::string got;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (got.find("Processing page 2") == std::string::npos && Clock::now() < deadline) {
    char bytes[4096];
    const ssize_t n = ::read(reader, bytes, sizeof bytes);
    if (n > 0) got.append(bytes, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(got.find("Processing page 2"), std::string::npos) << got;
  ::close(writer);
  for (char bytes[4096]; ::read(reader, bytes, sizeof bytes) != 0;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::close(reader);
  EXPECT_EQ(waitForProgram(child), 0);
}

}  // namespace
