// The printer command on its own: the stream into its standard input, its
// output kept without ever blocking it, its end waited for or forced.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "posix/PrinterCommand.h"
#include "support/NumberedLines.h"
#include "support/ProcessState.h"
#include "support/Scratch.h"

namespace srcpage::posix {
namespace {

using testsupport::readFile;
using testsupport::ScratchDirectory;

class PrinterCommandTest : public ::testing::Test {
 protected:
  // A reader that went away must be a write's EPIPE, as it is for srcpage.
  void SetUp() override { previous_ = ::signal(SIGPIPE, SIG_IGN); }
  void TearDown() override { ::signal(SIGPIPE, previous_); }

  static int writeText(PrinterCommand& command, const std::string& text) {
    return command.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

  ScratchDirectory scratch_{"srcpage-command"};
  void (*previous_)(int) = SIG_DFL;
};

TEST_F(PrinterCommandTest, TheStreamArrivesWholeAndTheEndIsItsExit) {
  const std::string file = scratch_.file("out.prn").string();
  const std::string stream = testsupport::numberedLines(5000);
  // command, exit status, standard output kept, standard error kept
  const std::tuple<std::string, int, std::string, std::string> cases[] = {
      {"cat > '" + file + "'", 0, "", ""},
      {"cat > '" + file + "'; echo request id is q-1", 0, "request id is q-1\n", ""},
      {"cat > '" + file + "'; echo no such queue >&2; exit 3", 3, "", "no such queue\n"},
  };
  for (const auto& [text, status, output, error] : cases) {
    SCOPED_TRACE(text);
    PrinterCommand command;
    ASSERT_EQ(command.start(text), 0);
    // In pieces of a page or so, as the printer's buffer goes out.
    for (std::size_t at = 0; at < stream.size(); at += 2000) {
      ASSERT_EQ(writeText(command, stream.substr(at, 2000)), 0);
    }
    EXPECT_EQ(command.finish(), status == 0);
    EXPECT_TRUE(command.ended());
    EXPECT_FALSE(command.endedByUs());
    EXPECT_EQ(command.exitStatus(), status);
    EXPECT_EQ(command.outputTail(), output);
    EXPECT_EQ(command.errorTail(), error);
    EXPECT_EQ(readFile(file), stream);
  }
}

TEST_F(PrinterCommandTest, ACommandThatTalksALotNeverBlocksTheStream) {
  // Everything echoed back and to standard error: far more than a pipe holds.
  PrinterCommand command;
  ASSERT_EQ(command.start("tee /dev/stderr"), 0);
  std::string stream;
  for (int i = 0; i < 100000; ++i) stream += std::to_string(i) + "\n";
  ASSERT_EQ(writeText(command, stream), 0);
  EXPECT_TRUE(command.finish());
  const std::string last = stream.substr(stream.size() - StreamTail::kept);
  EXPECT_EQ(command.outputTail(), last);
  EXPECT_EQ(command.errorTail(), last);
}

TEST_F(PrinterCommandTest, ACommandThatStopsReadingIsAWriteFaultWithItsOwnEnd) {
  PrinterCommand command;
  ASSERT_EQ(command.start("head -c 10 >/dev/null; echo took ten >&2; exit 4"), 0);
  int error = 0;
  const std::string page(4096, 'x');
  for (int i = 0; i < 1000 && error == 0; ++i) error = writeText(command, page);
  EXPECT_EQ(error, EPIPE);
  command.end(true);
  EXPECT_EQ(command.exitStatus(), 4);
  EXPECT_FALSE(command.endedByUs());
  EXPECT_EQ(command.errorTail(), "took ten\n");
}

TEST_F(PrinterCommandTest, AnUnfinishedStreamEndsTheWholeGroup) {
  // The command and what it started: none of them may go on with half a job.
  const std::string pidFile = scratch_.file("pid").string();
  PrinterCommand command;
  ASSERT_EQ(command.start("sleep 60 & echo $! > '" + pidFile + "'; wait"), 0);
  ASSERT_EQ(writeText(command, "half a listing"), 0);
  std::string pid;
  for (int i = 0; i < 500 && pid.empty(); ++i) {
    std::ifstream(pidFile) >> pid;
    if (pid.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(pid.empty());
  command.end(false);
  EXPECT_TRUE(command.endedByUs());
  EXPECT_EQ(command.signal(), SIGKILL);
  // The one it started is gone, or a zombie that nobody reaped yet.
  const char state = testsupport::endedState(std::stoi(pid));
  EXPECT_TRUE(state == '?' || state == 'Z') << "state " << state;
}

TEST_F(PrinterCommandTest, ItsEndIsItsExitEvenWhileSomethingItStartedHoldsItsOutput) {
  // The sleep keeps the command's standard output open after the shell exits.
  const std::string pidFile = scratch_.file("pid").string();
  PrinterCommand command;
  ASSERT_EQ(command.start("sleep 5 & echo $! > '" + pidFile + "'; exit 0"), 0);
  EXPECT_TRUE(command.finish());
  const pid_t sleeper = std::stoi(readFile(pidFile));
  // The test's own end for it, so that nothing outlives the test.
  const std::unique_ptr<const pid_t, void (*)(const pid_t*)> ended(&sleeper, [](const pid_t* pid) {
    ::kill(*pid, SIGKILL);
    (void)testsupport::endedState(*pid);
  });
  // finish() came back while the sleep still runs: it did not wait for it.
  const char state = testsupport::processState(sleeper);
  EXPECT_TRUE(state != '?' && state != 'Z') << "state " << state;
}

TEST_F(PrinterCommandTest, TheSignalsTheRunIgnoresAreBackAtTheirDefaults) {
  // The run ignores them for itself (as this test does): the command must
  // die of a broken pipe or a file too large as any command does.
  void (*previousFileSize)(int) = ::signal(SIGXFSZ, SIG_IGN);
  PrinterCommand command;
  ASSERT_EQ(command.start("grep SigIgn /proc/self/status"), 0);
  EXPECT_TRUE(command.finish());
  ::signal(SIGXFSZ, previousFileSize);
  const std::string line = command.outputTail();
  ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
  const unsigned long long ignored =
      std::stoull(line.substr(line.find_first_not_of(" \t", 7)), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << line;
  EXPECT_EQ(ignored & (1ULL << (SIGXFSZ - 1)), 0u) << line;
}

TEST_F(PrinterCommandTest, TheRunIsToldOnlyBeforeItWaitsOnTheCommand) {
  // A command that keeps up costs the run nothing; one that sleeps makes it
  // wait once while writing more than its pipe holds, once for its end.
  // what is written; the calls before a wait while writing, and at the end
  const std::tuple<std::size_t, int, int> cases[] = {{100, 0, 1}, {4 << 20, 1, -1}};
  for (const auto& [size, whileWriting, atTheEnd] : cases) {
    SCOPED_TRACE(size);
    int told = 0;
    PrinterCommand command;
    ASSERT_EQ(command.start("sleep 0.2; exec cat >/dev/null", [&] { ++told; }), 0);
    ASSERT_EQ(writeText(command, std::string(size, 'x')), 0);
    EXPECT_EQ(told, whileWriting);
    told = 0;
    EXPECT_TRUE(command.finish());
    // Once it has read the rest, its end may or may not be there at once.
    if (atTheEnd >= 0) {
      EXPECT_EQ(told, atTheEnd);
    }
  }
}

TEST(StreamTail, KeepsTheLastBytesOnly) {
  StreamTail tail;
  std::string all;
  for (int i = 0; i < 3000; ++i) {
    const std::string piece = std::to_string(i) + ",";
    tail.add(piece.data(), piece.size());
    all += piece;
  }
  EXPECT_EQ(tail.text(), all.substr(all.size() - StreamTail::kept));
}

}  // namespace
}  // namespace srcpage::posix
