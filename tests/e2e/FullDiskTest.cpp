// The built program with its printer going to a file on a disk that fills
// up: a file-size limit that stops writes at byte N, and a small tmpfs where
// the test may mount one. The fault is reported on the page that met it,
// never after the completion texts, and the file holds exactly the bytes
// the disk took, a prefix of the listing.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "support/HeaderClock.h"
#include "support/ProgramRun.h"
#include "support/Scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace srcpage::testsupport;

constexpr int skipped = notPrepared;

struct Outcome {
  int exitCode = -1;
  std::string printed;
  std::string screen;  // standard output, where the screen's texts go
};

// Runs the program without a terminal, standard output into a file, with
// `limit` (when set) as the largest file it may write.
ProgramRun runOf(const fs::path& directory, const fs::path& printer, std::optional<rlim_t> limit) {
  ProgramRun run;
  run.directory = directory;
  run.arguments = {"test.txt"};
  run.environment = {{"SRCPAGE_LPT1", printer.string()}};
  run.unset = {"NO87"};
  run.output = directory / "stdout.txt";
  if (limit) {
    run.prepare = [size = rlimit{*limit, *limit}] { return setrlimit(RLIMIT_FSIZE, &size) == 0; };
  }
  return run;
}

Outcome finish(const fs::path& directory, const fs::path& printer, int exitCode) {
  return {exitCode, readFile(printer), readFile(directory / "stdout.txt")};
}

Outcome runLimited(const fs::path& directory, std::optional<rlim_t> limit) {
  const fs::path printer = directory / "lpt1.prn";
  return finish(directory, printer, runProgram(SRCPAGE_BINARY, runOf(directory, printer, limit)));
}

// The printer file on a tmpfs of 16 KiB in a mount namespace of the run's
// own; its bytes are copied out before the namespace goes. Nothing when
// this process may not mount.
std::optional<Outcome> runOnSmallDisk(const fs::path& directory) {
  const fs::path disk = directory / "disk";
  fs::create_directory(disk);
  const ProgramRun run = runOf(directory, disk / "lpt1.prn", std::nullopt);
  pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0) _exit(skipped);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(skipped);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0) _exit(skipped);
    int code = runProgram(SRCPAGE_BINARY, run);
    writeFile(directory / "lpt1.prn", readFile(disk / "lpt1.prn"));
    _exit(code == skipped ? 1 : code);
  }
  int code = waitForProgram(child);
  if (code == skipped) return std::nullopt;
  return finish(directory, directory / "lpt1.prn", code);
}

std::string listingOf(int lines, bool numbered = true) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += numbered ? "line " + std::to_string(i) + "\r\n" : "\r\n";
  return text;
}

// What a run that ran out of room must show: the bytes taken, a prefix of
// the whole listing; the report while the screen's last page is the one the
// first byte not taken belongs to; no completion text.
void expectReportedWhereItHappened(const Outcome& run, const std::string& full,
                                   std::string_view message) {
  EXPECT_EQ(run.exitCode, 1) << run.screen;
  const std::string printed = withoutHeaderClock(run.printed);
  ASSERT_LT(printed.size(), full.size());
  EXPECT_EQ(printed, full.substr(0, printed.size()));
  const auto page =
      1 + std::count(full.begin(), full.begin() + static_cast<long>(printed.size()), '\x0c');
  const std::string shown = "Processing page " + std::to_string(page) + " ";
  const std::string next = "Processing page " + std::to_string(page + 1) + " ";
  EXPECT_NE(run.screen.find(shown), std::string::npos) << run.screen;
  EXPECT_EQ(run.screen.find(next), std::string::npos) << run.screen;
  EXPECT_EQ(run.screen.find("PROCESSING COMPLETE."), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find(message), std::string::npos) << run.screen;
  EXPECT_GT(run.screen.find(message), run.screen.find(shown)) << run.screen;
}

TEST(FullDisk, AFileSizeLimitIsReportedOnThePageThatMetIt) {
  // lines of the file; where the limit falls: after the n-th page end (0:
  // from the end of the stream), then this many bytes further
  struct Case {
    const char* name;
    int lines;
    int pageEnd;
    long offset;
    bool numbered = true;
  };
  const Case cases[] = {
      {"inside page 4 of 11", 600, 3, 500},
      {"the line end after page 2's eject", 600, 2, 1},
      {"the eject of page 3", 600, 3, 0},
      {"the last line feed of the listing", 10, 0, -1},
      {"the closing byte", 10, 0, -3},
      {"inside page 60, past the blocks written in reserved room", 4000, 59, 500},
      // A block holds more of their items than are kept: page ends write
      // out early, and the room must count those bytes too.
      {"inside page 2,630 of empty lines, past early write-outs", 300000, 2629, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch("srcpage-fulldisk");
    writeFile(scratch.file("test.txt"), listingOf(c.lines, c.numbered));
    const Outcome whole = runLimited(scratch.path(), std::nullopt);
    ASSERT_EQ(whole.exitCode, 0) << whole.screen;
    const std::string full = withoutHeaderClock(whole.printed);
    long limit = static_cast<long>(full.size()) + c.offset;
    if (c.pageEnd > 0) {
      std::size_t at = 0;
      for (int i = 0; i < c.pageEnd; ++i) at = full.find('\x0c', at + (i > 0 ? 1 : 0));
      limit = static_cast<long>(at) + c.offset;
    }
    const Outcome run = runLimited(scratch.path(), static_cast<rlim_t>(limit));
    EXPECT_EQ(run.printed.size(), static_cast<std::size_t>(limit));
    expectReportedWhereItHappened(run, full, "Device I/O error in module SRCPAGE");
  }
}

TEST(FullDisk, ASmallTmpfsIsOutOfPaperOnThePageThatFilledIt) {
  ScratchDirectory scratch("srcpage-fulldisk");
  writeFile(scratch.file("test.txt"), listingOf(2000));
  const Outcome whole = runLimited(scratch.path(), std::nullopt);
  ASSERT_EQ(whole.exitCode, 0) << whole.screen;
  std::optional<Outcome> run = runOnSmallDisk(scratch.path());
  if (!run) GTEST_SKIP() << "this process may not mount a tmpfs";
  EXPECT_GE(run->printed.size(), 4096u);
  expectReportedWhereItHappened(*run, withoutHeaderClock(whole.printed),
                                "Out of paper in module SRCPAGE");
}

}  // namespace
