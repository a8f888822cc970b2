/*
 * Runs runProgram on a FakePlatform, around a body or with the real listing, and checks the exit
 * code, standard output, printed bytes, key waits and open handles. The platform is shared state:
 * setPlatform must install one before the run, and it must stay alive until the run has ended. The
 * fake ends a run by throwing FakeExit, which run and runListing turn into the exit code. Loops
 * over cases install a fresh platform for each, so that output and counts start anew. Derived
 * platforms make a single call misbehave and leave the rest to the fake.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "failure/RunError.h"
#include "output/Print.h"
#include "platform/FakePlatform.h"
#include "runtime/Program.h"
#include "support/ProgramTexts.h"

namespace srcpage::runtime {
namespace {

using failure::noteCallSite;
using failure::raise;
using output::ItemEnding;
using platform::FakePlatform;
namespace errorCode = failure::errorCode;

using testsupport::locatedReport;
using testsupport::maskAddresses;
// Held as a std::string so that it can be joined to a report with + and can stand in a conditional
// beside "".
const std::string prompt(testsupport::promptLines);

class ProgramTest : public ::testing::Test {
 protected:
  // Installs the fixture's fake for tests that need no other; a test with a platform of its own
  // calls setPlatform again before it runs anything.
  void SetUp() override { platform::setPlatform(fake); }

  /// Runs the program's life around body; the exit code.
  int run(const std::function<void()>& body) {
    // No return follows the try, so this counts on runProgram ending through the platform's exit
    // even when body returns normally.
    try {
      runProgram(body);
    } catch (const platform::FakeExit& exit) {
      return exit.code;
    }
  }

  /// Runs the real listing.
  int runListing() {
    // The name of the file to list comes from the platform's storedCommandTail, so a test sets
    // that first.
    try {
      runProgram();
    } catch (const platform::FakeExit& exit) {
      return exit.code;
    }
  }

  // Streamed into failing checks to show both outputs. It reads the fixture's fake alone, so tests
  // with a fresh platform print that one's output themselves.
  std::string state() const {
    return "stdout: \"" + fake.standardOutput + "\"\nprinted: \"" + fake.printed + "\"";
  }

  FakePlatform fake;
};

TEST_F(ProgramTest, NormalEndClosesEverythingRestoresBreakCheckingAndExitsZero) {
  // Both starting values are needed: a run that simply left the flag true at its end would pass
  // with true alone.
  for (bool breakAtStart : {true, false}) {
    SCOPED_TRACE(breakAtStart);
    FakePlatform fresh;
    platform::setPlatform(fresh);
    fresh.breakFlag = breakAtStart;
    // Starts as true, the opposite of what is expected, so the check below also fails if the body
    // never runs.
    bool breakDuringRun = true;
    int code = run([&] {
      breakDuringRun = fresh.breakFlag;
      output::selectPrinter();
      output::printText("x", ItemEnding::endLine);
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(breakDuringRun);
    EXPECT_EQ(fresh.breakFlag, breakAtStart);
    EXPECT_EQ(fresh.printed, "x\r\n") << "closing sends nothing";
    EXPECT_EQ(fresh.printerCloses, 1);
    EXPECT_EQ(fresh.openHandles(), 0u);
    EXPECT_EQ(fresh.standardOutput, "");
    EXPECT_EQ(fresh.keyWaits, 0);
  }
}

TEST_F(ProgramTest, ReportShapeFollowsTheCode) {
  // code, message, whether the location and the key wait follow
  const std::tuple<uint16_t, std::string_view, bool> cases[] = {
      {errorCode::outOfMemory, "Out of memory", true},
      {errorCode::startupOutOfMemory, "Out of memory", false},
      {errorCode::fileNotFound, "File not found", true},
      {errorCode::outOfStackSpace, "Out of stack space", true},
      {errorCode::stringSpaceCorrupt, "String space corrupt", true},
      {errorCode::farHeapCorrupt, "Far heap corrupt", false},
      {200, "Unprintable error", true},
  };
  for (const auto& [code, message, located] : cases) {
    SCOPED_TRACE(code);
    FakePlatform fresh;
    platform::setPlatform(fresh);
    // Naming the binding anew in the capture makes an ordinary copy, which compilers that cannot
    // capture a structured binding accept too.
    int exit = run([code = code] { raise(code); });
    EXPECT_EQ(exit, 1);
    // A report without a location is the bare message between line ends, such as "\r\nFar heap
    // corrupt\r\n", and no prompt follows it.
    std::string expected =
        located ? locatedReport(message) + prompt : "\r\n" + std::string(message) + "\r\n";
    // The address in a located report is masked before comparing, so the expected text need not
    // know it; a failure still shows the unmasked output.
    EXPECT_EQ(maskAddresses(fresh.standardOutput), expected) << fresh.standardOutput;
    EXPECT_EQ(fresh.keyWaits, located ? 1 : 0);
  }
}

TEST_F(ProgramTest, VersionDecidesWhetherTheListingRuns) {
  // major, minor, exit code, standard output, whether the listing ran
  const std::tuple<uint8_t, uint8_t, int, std::string_view, bool> cases[] = {
      {1, 99, 255, "", false},
      {2, 0, 1, "\r\nRequires DOS 2.10 or later\r\n", false},
      {2, 5, 1, "\r\nRequires DOS 2.10 or later\r\n", false},
      {2, 9, 1, "\r\nRequires DOS 2.10 or later\r\n", false},
      {2, 10, 0, "", true},
      {3, 0, 0, "", true},
  };
  // The minor number counts as a whole number, not as a decimal fraction: 2.9 is refused because 9
  // is less than 10, and 2.10 is the first version that runs. Major version 1 ends with 255 and
  // says nothing.
  for (const auto& [major, minor, exitCode, output, runs] : cases) {
    SCOPED_TRACE(std::to_string(major) + "." + std::to_string(minor));
    FakePlatform fresh;
    platform::setPlatform(fresh);
    fresh.versionNumber = {major, minor};
    bool ran = false;
    EXPECT_EQ(run([&] { ran = true; }), exitCode);
    EXPECT_EQ(fresh.standardOutput, output);
    EXPECT_EQ(ran, runs);
    EXPECT_EQ(fresh.keyWaits, 0);
    EXPECT_TRUE(fresh.breakFlag);
  }
}

TEST_F(ProgramTest, No87IsEchoedBeforeAnythingElse) {
  // value (absent when null), standard output before the report
  const std::pair<const char*, std::string_view> cases[] = {
      {nullptr, ""}, {"", ""}, {"   ", ""}, {"  abc", "abc\r\n"}, {"x y ", "x y \r\n"},
  };
  for (const auto& [value, echo] : cases) {
    SCOPED_TRACE(value == nullptr ? "unset" : value);
    FakePlatform fresh;
    platform::setPlatform(fresh);
    // An unset variable is left out of the map, because unset and empty are separate cases.
    if (value != nullptr) fresh.variables["NO87"] = value;
    // A version that is refused gives each case the same known ending, so whatever stands before
    // that report is the echo.
    fresh.versionNumber = {2, 5};
    run([] {});
    // Leading blanks are dropped and trailing ones kept: "  abc" gives "abc" and "x y " stays "x y
    // ". A value of blanks alone echoes nothing, not even a line end.
    EXPECT_EQ(fresh.standardOutput, std::string(echo) + "\r\nRequires DOS 2.10 or later\r\n");
  }
}

// A platform whose divide trap fires at once in the first trapped stretch.
class EarlyTrapPlatform : public FakePlatform {
 public:
  void runTrappingDivide(const std::function<void()>& body, void (*trapped)()) override {
    // The count is compared before it is raised, so the first stretch alone calls trapped; later
    // stretches go straight to the fake.
    if (stretches++ == 0) trapped();
    FakePlatform::runTrappingDivide(body, trapped);
  }
  int stretches = 0;
};

TEST_F(ProgramTest, DivideTrapBeforeTheHandlersIsTheEarlyReport) {
  EarlyTrapPlatform early;
  platform::setPlatform(early);
  bool ran = false;
  // Exit code 255 and the missing key wait set this early report apart from the located one in the
  // next test, which ends with 1.
  EXPECT_EQ(run([&] { ran = true; }), 255);
  EXPECT_FALSE(ran);
  EXPECT_EQ(early.standardOutput, "\r\nrun-time error R6003\r\n- integer divide by 0\r\n");
  EXPECT_EQ(early.keyWaits, 0);
}

TEST_F(ProgramTest, DivideTrapDuringTheListingIsDivisionByZero) {
  // Printer bytes count from 0: 'a' is byte 0 and gets through, and the trap fires at 'b', which
  // is why "a" is all that is printed.
  fake.divideTrapAtPrinterByte = 1;
  EXPECT_EQ(run([] {
              output::selectPrinter();
              output::printText("ab", ItemEnding::endLine);
            }),
            1);
  EXPECT_EQ(maskAddresses(fake.standardOutput), locatedReport("Division by zero") + prompt)
      << state();
  EXPECT_EQ(fake.printed, "a");
  EXPECT_EQ(fake.printerCloses, 1);
}

TEST_F(ProgramTest, PrinterFaultMidStatementLeavesTheLineUnfinished) {
  // The count runs on across statements: a, b, c and d are bytes 0 to 3, and byte 4, the 'e' of
  // the second text, fails. No line end is added to what was already printed, yet the printer is
  // still closed once.
  fake.printerFailAt = 4;
  EXPECT_EQ(run([] {
              output::selectPrinter();
              output::printText("abc", ItemEnding::continueLine);
              output::printText("def", ItemEnding::endLine);
            }),
            1);
  EXPECT_EQ(fake.printed, "abcd");
  EXPECT_EQ(fake.printerCloses, 1);
  EXPECT_EQ(fake.openHandles(), 0u);
  EXPECT_EQ(maskAddresses(fake.standardOutput), locatedReport("Device unavailable") + prompt)
      << state();
}

TEST_F(ProgramTest, SameFailureSameAddressOtherCallSiteOtherAddress) {
  // Gives back a body that holds its own copy of the site, so the same location can be raised
  // again in separate runs.
  auto failAt = [](std::source_location site) {
    return [site] {
      noteCallSite(site);
      raise(errorCode::fileNotFound);
    };
  };
  // The two calls stand on lines of their own so that the two locations differ; merging them into
  // one value would defeat the last check.
  auto first = std::source_location::current();
  auto second = std::source_location::current();
  auto reportOf = [&](std::source_location site) {
    FakePlatform fresh;
    platform::setPlatform(fresh);
    run(failAt(site));
    // Returned without masking, since the addresses are what the test compares.
    return fresh.standardOutput;
  };
  EXPECT_EQ(reportOf(first), reportOf(first));
  EXPECT_NE(reportOf(first), reportOf(second));
}

// A platform that cannot tell what a standard handle is, as for one that was
// closed before the run.
class UnreadableHandlePlatform : public FakePlatform {
 public:
  platform::Status deviceInformation(platform::Handle handle, uint16_t& word) override {
    // An empty optional equals no handle, so until a test sets one each question goes to the fake.
    if (handle == unreadable) return platform::Status::refusal(platform::dosError::invalidHandle);
    return FakePlatform::deviceInformation(handle, word);
  }
  std::optional<platform::Handle> unreadable;
};

TEST_F(ProgramTest, KeyWaitOnlyWhenNeitherStandardHandleIsRedirected) {
  namespace bit = platform::deviceBit;
  // A word without the character device bit describes a file.
  constexpr uint16_t file = 0;
  constexpr uint16_t consoleIn = bit::characterDevice | bit::consoleInput;
  constexpr uint16_t consoleOut = bit::characterDevice | bit::consoleOutput;
  // A character device with neither console bit counts as redirected, just like a file.
  constexpr uint16_t otherDevice = bit::characterDevice;
  // A handle whose information cannot be read, whatever it would say.
  constexpr std::optional<uint16_t> unreadable;
  // standard input information, standard output information, key wait
  const std::tuple<std::optional<uint16_t>, std::optional<uint16_t>, bool> cases[] = {
      {consoleIn, consoleOut, true},   {file, consoleOut, false},
      {consoleIn, file, false},        {otherDevice, consoleOut, false},
      {consoleIn, otherDevice, false}, {consoleOut, consoleIn, true},
      {unreadable, consoleOut, false}, {consoleIn, unreadable, false},
  };
  // The case with the two console words swapped still waits, so either console bit will do on
  // either handle.
  for (const auto& [in, out, waits] : cases) {
    auto shown = [](std::optional<uint16_t> word) {
      return word ? std::to_string(*word) : std::string("unreadable");
    };
    SCOPED_TRACE(shown(in) + " " + shown(out));
    UnreadableHandlePlatform fresh;
    platform::setPlatform(fresh);
    // An unreadable handle keeps a console word underneath, so the refusal alone can be what
    // prevents the key wait.
    fresh.standardInputInformation = in.value_or(consoleIn);
    fresh.standardOutputInformation = out.value_or(consoleOut);
    if (!in) fresh.unreadable = platform::stdinHandle;
    if (!out) fresh.unreadable = platform::stdoutHandle;
    // The keys typed ahead and the key to come are kept apart, to show that a wait discards the
    // first two and still takes 'k'.
    fresh.typeAhead = {'a', 'b'};
    fresh.keys = {'k'};
    EXPECT_EQ(run([] { raise(errorCode::fileNotFound); }), 1);
    EXPECT_EQ(maskAddresses(fresh.standardOutput),
              locatedReport("File not found") + (waits ? prompt : ""))
        << fresh.standardOutput;
    EXPECT_EQ(fresh.keyWaits, waits ? 1 : 0);
    // The key is taken exactly when a wait is expected; otherwise 'k' must still be there.
    EXPECT_EQ(fresh.keys.empty(), waits);
    if (waits) {
      EXPECT_TRUE(fresh.typeAhead.empty());
      EXPECT_GT(fresh.pausedMilliseconds, 0);
    }
  }
}

TEST_F(ProgramTest, RedirectedStandardOutputTakesTheScreenTextAndTheReport) {
  // Zero describes a file, so the report ends without the prompt. No printer is selected, so the
  // text goes where the screen's output goes.
  fake.standardOutputInformation = 0;
  EXPECT_EQ(run([] {
              output::printText("hi", ItemEnding::endLine);
              raise(errorCode::fileNotFound);
            }),
            1);
  EXPECT_EQ(maskAddresses(fake.standardOutput), "hi\r\n" + locatedReport("File not found"))
      << state();
}

TEST_F(ProgramTest, HostMemoryExhaustionIsReportedNotACrash) {
  // what the body throws, message
  const std::pair<std::function<void()>, std::string_view> cases[] = {
      {[] { throw std::bad_alloc(); }, "Out of memory"},
      {[] { throw std::length_error("text"); }, "Out of string space"},
  };
  for (const auto& [body, message] : cases) {
    SCOPED_TRACE(message);
    FakePlatform fresh;
    platform::setPlatform(fresh);
    // These exceptions leave the body without passing through raise, and must still end as a
    // located report with exit code 1.
    EXPECT_EQ(run(body), 1);
    EXPECT_EQ(maskAddresses(fresh.standardOutput), locatedReport(message) + prompt)
        << fresh.standardOutput;
  }
}

// A printer whose close fails, as when the bytes the platform still holds
// for it cannot be written out.
class FailingClosePlatform : public FakePlatform {
 public:
  platform::Status close(platform::Handle handle) override {
    // The fake closes the handle first, and its printer count tells whether that handle was the
    // printer. Other handles keep their own status, so only the printer's close is refused.
    int before = printerCloses;
    platform::Status status = FakePlatform::close(handle);
    return printerCloses != before ? platform::Status::refusal(platform::dosError::accessDenied)
                                   : status;
  }
};

TEST_F(ProgramTest, CloseFailureAtTheNormalEndIsReportedButIgnoredInsideAReport) {
  // whether the listing itself fails, the one report expected
  const std::pair<bool, std::string_view> cases[] = {
      {false, "Device unavailable"},
      {true, "File not found"},
  };
  for (const auto& [listingFails, message] : cases) {
    SCOPED_TRACE(message);
    FailingClosePlatform failing;
    platform::setPlatform(failing);
    // When the listing has already failed, its own error must remain the single report; the close
    // that fails while that report is made adds nothing. The count of 1 shows that the close is
    // not tried again.
    EXPECT_EQ(run([listingFails = listingFails] {
                output::selectPrinter();
                output::printText("x", ItemEnding::endLine);
                if (listingFails) raise(errorCode::fileNotFound);
              }),
              1);
    EXPECT_EQ(maskAddresses(failing.standardOutput), locatedReport(message) + prompt);
    EXPECT_EQ(failing.printerCloses, 1);
  }
}

TEST_F(ProgramTest, RedirectedOutputThatCannotBeWrittenOutAtTheEndIsReported) {
  fake.standardOutputInformation = 0;  // a file
  // The fault comes when the held output is flushed, after the body has succeeded, so the exit
  // code must still turn from 0 to 1.
  fake.standardOutputFlushFault =
      platform::Status::criticalError({false, platform::criticalCode::writeFault, 0});
  EXPECT_EQ(run([] { output::printText("shown", ItemEnding::endLine); }), 1);
  EXPECT_EQ(maskAddresses(fake.standardOutput), "shown\r\n" + locatedReport("Device fault"));
  EXPECT_EQ(fake.keyWaits, 0);
}

TEST_F(ProgramTest, ListingOfAMissingFileReportsAfterThePrinterSetUpLine) {
  fake.storedCommandTail = "NOFILE.TXT";
  EXPECT_EQ(runListing(), 1);
  // The set-up line is sent before the file is opened, so it is printed although there is nothing
  // to list.
  EXPECT_EQ(fake.printed, "\x1b:\r\n");
  EXPECT_EQ(maskAddresses(fake.standardOutput), locatedReport("File not found") + prompt)
      << state();
  EXPECT_EQ(fake.openHandles(), 0u);
}

TEST_F(ProgramTest, ListingOfAFileEndsNormally) {
  fake.storedCommandTail = "A.TXT";
  fake.addFile("C:\\A.TXT", "one\r\ntwo\r\n");
  EXPECT_EQ(runListing(), 0);
  EXPECT_EQ(fake.standardOutput, "");
  // Looks for the two lines with their nine blanks of indent, wherever they stand, so the page's
  // other text can change without breaking this test.
  EXPECT_NE(fake.printed.find("         one\r\n         two\r\n"), std::string::npos) << state();
  EXPECT_EQ(fake.openHandles(), 0u);
  EXPECT_EQ(fake.keyWaits, 0);
}

}  // namespace
}  // namespace srcpage::runtime
