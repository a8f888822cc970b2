// The built program's word on standard error: one reason line after each
// kind of failed run, the report on standard output as it always was; and
// the printer as a command, from its stream to a signal that ends the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/NumberedLines.h"
#include "support/ProcessState.h"
#include "support/ProgramRun.h"
#include "support/ProgramTexts.h"
#include "support/Scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace srcpage::testsupport;

// Runs the built program in a scratch directory and compares its exit code, standard output and
// standard error with expected texts. Most runs go through run(), which fills in a printer, waits
// for the program's end and only then reads both streams back from files in that directory. Tests
// that need no printer at all, a full standard output or a signal in mid-run build their own
// ProgramRun, because run() fixes those settings. Input files must be written before the run that
// lists them, and runs sharing a scratch directory share its output files and default printer.
struct Outcome {
  int exitCode = -1;
  std::string standardOutput;  // addresses masked
  std::string standardError;
};

// Runs srcpage in the scratch directory; the printer is lpt1.prn there
// unless the environment names another.
Outcome run(const ScratchDirectory& scratch, std::vector<std::string> arguments,
            std::map<std::string, std::string> environment = {}) {
  ProgramRun program{.directory = scratch.path(),
                     .arguments = std::move(arguments),
                     .environment = std::move(environment),
                     .unset = {"NO87"},
                     .output = scratch.file("stdout.txt"),
                     .error = scratch.file("stderr.txt")};
  // Filled in only when the key is absent, so a case's own printer wins. Without a default, a case
  // about a bad file name would depend on the printer of the machine it runs on.
  if (!program.environment.contains("SRCPAGE_LPT1")) {
    program.environment["SRCPAGE_LPT1"] = scratch.file("lpt1.prn").string();
  }
  Outcome outcome;
  outcome.exitCode = runProgram(SRCPAGE_BINARY, program);
  outcome.standardOutput = maskAddresses(readFile(program.output));
  outcome.standardError = readFile(program.error);
  return outcome;
}

// The size is compared first: on a text shorter than the end the subtraction would wrap round and
// substr would throw. With "abc" and "bc" it compares substr(1), which is "bc"; an empty end
// matches every text.
bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

TEST(ReasonLine, EachFailedRunSaysWhyOnStandardErrorOnly) {
  ScratchDirectory scratch("srcpage-reason");
  // The only one of the two names in the "a.c b.c" case that exists, which is what its hint "'a.c'
  // alone is a file" rests on.
  writeFile(scratch.file("a.c"), "int x;\r\n");
  // Its first line end a DOS one: the rest is read the DOS way too.
  std::string unixFile = "int x;\r\n";
  for (int i = 0; i < 10000; ++i) unixFile += "int x;\n";
  writeFile(scratch.file("unix.c"), unixFile);
  fs::create_directory(scratch.file("include"));
  // A stream of some 4 MB, more than the largest pipe a user may have (1 MiB)
  // and the printer's block hold: the command's end comes while it still goes.
  writeFile(scratch.file("big.c"), numberedLines(200000));
  // The directory does not exist either, so opening the name cannot create a plain file there and
  // fails with "No such file or directory".
  const std::string missingPrinter = "/nonexistent-srcpage-dir/lpt1";
  struct Case {
    std::vector<std::string> arguments;
    // Empty means the default printer file from run().
    std::map<std::string, std::string> environment;
    std::string_view message;
    // The one line expected on standard error, without its line feed. It owns its text because
    // some reasons are joined with missingPrinter at run time, while the messages are literals
    // that a view can point to.
    std::string reason;
  };
  // Two names are split into adjacent literals because a hex escape takes in every hex digit after
  // it: "\x7f" directly before "b.c" would swallow the b. Their reasons spell the control bytes as
  // visible escapes. Among the printer commands, one exits with 4 and its own error text follows
  // the status, one stops reading after 100 bytes and so breaks the pipe, and one kills its own
  // shell through $$.
  const Case cases[] = {
      {{"nofile.c"}, {}, "File not found", "srcpage: nofile.c: No such file or directory"},
      {{"a.c", "b.c"},
       {},
       "Bad file name",
       "srcpage: a.c b.c: No such file or directory; the whole command line is one file name, "
       "and 'a.c' alone is a file: list one file per run"},
      {{}, {}, "Bad file name or number", "srcpage: no file to list: usage: srcpage FILE"},
      {{"include"}, {}, "Path/File access error", "srcpage: include: Is a directory"},
      {{"a;b.c"}, {}, "Bad file name", "srcpage: a;b.c: a file name cannot hold ';'"},
      {{"--lines=60", "a.c"},
       {},
       "Bad file name",
       "srcpage: --lines=60 a.c: a file name cannot hold '='; srcpage takes no options but "
       "--help and --version; usage: srcpage FILE"},
      {{"a\x7f"
        "b.c"},
       {},
       "File not found",
       "srcpage: a\\x7fb.c: No such file or directory"},
      {{"a\xc2\x9b"
        "2Jb.c"},
       {},
       "File not found",
       "srcpage: a\\xc2\\x9b2Jb.c: No such file or directory"},
      {{"scrn:"},
       {},
       "Bad file mode",
       "srcpage: scrn:: SCRN: is the screen, which takes output only"},
      {{"kybd:"},
       {},
       "Illegal function call",
       "srcpage: kybd:: KYBD: is the keyboard, which has no end of file to list up to"},
      {{"q:a.c"},
       {},
       "Device unavailable",
       "srcpage: q:a.c: there is no drive Q:; the files of this system are on drive C:"},
      {{"unix.c"},
       {},
       "Illegal function call",
       "srcpage: unix.c: line 2 is 70,000 bytes long, and a line must be shorter than 32,767; "
       "it holds line feeds without carriage returns, as the lines of a Unix file end: srcpage "
       "ends a line at a carriage return (convert the file with unix2dos, or list it as Unix text "
       "with SRCPAGE_TEXT=unix)"},
      {{"a.c"},
       {{"SRCPAGE_LPT1", missingPrinter}},
       "Device unavailable",
       "srcpage: printer " + missingPrinter + " (SRCPAGE_LPT1): No such file or directory"},
      {{"a.c"},
       {{"SRCPAGE_LPT1", "/dev/full"}},
       "Out of paper",
       "srcpage: printer /dev/full (SRCPAGE_LPT1): No space left on device"},
      {{"a.c"},
       {{"SRCPAGE_LPT1", "|cat >/dev/null; echo no such queue >&2; exit 4"}},
       "Device fault",
       "srcpage: printer command 'cat >/dev/null; echo no such queue >&2; exit 4': exit status "
       "4; no such queue"},
      {{"big.c"},
       {{"SRCPAGE_LPT1", "|head -c 100 >/dev/null"}},
       "Device fault",
       "srcpage: printer command 'head -c 100 >/dev/null': Broken pipe"},
      {{"a.c"},
       {{"SRCPAGE_LPT1", "|cat >/dev/null; kill -9 $$"}},
       "Device fault",
       "srcpage: printer command 'cat >/dev/null; kill -9 $$': killed by signal 9"},
      // Nothing to start: no shell is blamed.
      {{"a.c"},
       {{"SRCPAGE_LPT1", "|   "}},
       "Device unavailable",
       "srcpage: printer command '   ': SRCPAGE_LPT1 names no command after its '|'"},
      {{"a.c"},
       {{"SRCPAGE_LPT1", "|"}},
       "Device unavailable",
       "srcpage: printer command '': SRCPAGE_LPT1 names no command after its '|'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const Outcome outcome = run(scratch, c.arguments, c.environment);
    EXPECT_EQ(outcome.exitCode, 1);
    // The whole stream is compared, so a second line, or a command's error text let through on its
    // own, fails the case.
    EXPECT_EQ(outcome.standardError, c.reason + "\n");
    // Only the end is compared, since a run may write other screen text before it fails.
    EXPECT_TRUE(endsWith(outcome.standardOutput, locatedReport(c.message)))
        << outcome.standardOutput;
    EXPECT_EQ(outcome.standardOutput.find("srcpage:"), std::string::npos);
  }
}

TEST(ReasonLine, NoPrinterAtAllSaysHowToNameOne) {
  // With such a device present the run would try to print on it instead of failing for want of a
  // printer.
  if (access("/dev/lp0", F_OK) == 0) GTEST_SKIP() << "this machine has /dev/lp0";
  ScratchDirectory scratch("srcpage-reason");
  writeFile(scratch.file("a.c"), "int x;\r\n");
  // Built by hand because run() would name a printer. Unsetting SRCPAGE_LPT1 also keeps out one
  // inherited from the tester's own environment.
  ProgramRun program{.directory = scratch.path(),
                     .arguments = {"a.c"},
                     .unset = {"NO87", "SRCPAGE_LPT1"},
                     .output = scratch.file("stdout.txt"),
                     .error = scratch.file("stderr.txt")};
  EXPECT_EQ(runProgram(SRCPAGE_BINARY, program), 1);
  EXPECT_EQ(readFile(program.error),
            "srcpage: printer /dev/lp0: No such file or directory; name the printer in "
            "SRCPAGE_LPT1: a file (SRCPAGE_LPT1=listing.prn), a device "
            "(SRCPAGE_LPT1=/dev/usb/lp0) or a command (SRCPAGE_LPT1='|lp -o raw'); see man "
            "srcpage\n");
  EXPECT_EQ(maskAddresses(readFile(program.output)), locatedReport("Device unavailable"));
}

TEST(ReasonLine, AFullStandardOutputEndsTheRunWithItsReasonAndNoReport) {
  ScratchDirectory scratch("srcpage-reason");
  writeFile(scratch.file("a.c"), numberedLines(3000));
  // Every write to /dev/full fails with "No space left on device", which makes standard output the
  // failing side while the printer is an ordinary file.
  ProgramRun program{.directory = scratch.path(),
                     .arguments = {"a.c"},
                     .environment = {{"SRCPAGE_LPT1", scratch.file("lpt1.prn").string()}},
                     .unset = {"NO87"},
                     .output = "/dev/full",
                     .error = scratch.file("stderr.txt")};
  EXPECT_EQ(runProgram(SRCPAGE_BINARY, program), 1);
  EXPECT_EQ(readFile(program.error), "srcpage: standard output: No space left on device\n");
  // A device takes the welcome line at once, before the listing: the
  // printer got the set-up line at most, and nothing after it.
  const std::string printed = readFile(scratch.file("lpt1.prn"));
  EXPECT_TRUE(printed.empty() || printed == setUpLine) << printed.size() << " bytes";
}

TEST(PrinterCommand, TakesTheStreamAFileWouldAndItsAnswerEndsOnStandardError) {
  ScratchDirectory scratch("srcpage-command");
  writeFile(scratch.file("a.c"), numberedLines(300));
  // This run leaves its stream in lpt1.prn, the measure for the command's copy below.
  const Outcome byFile = run(scratch, {"a.c"});
  const std::string viaCommand = scratch.file("command.prn").string();
  const Outcome byCommand =
      run(scratch, {"a.c"},
          {{"SRCPAGE_LPT1", "|cat > '" + viaCommand + "'; echo request id is raw-1"}});
  EXPECT_EQ(byCommand.exitCode, 0);
  // The command's echo goes to its standard output, yet is expected on the program's standard
  // error, unprefixed, even though the run succeeds.
  EXPECT_EQ(byCommand.standardError, "request id is raw-1\n");
  // Nothing but the time of day may differ between the two runs.
  EXPECT_EQ(readFile(viaCommand).size(), readFile(scratch.file("lpt1.prn")).size());
  EXPECT_TRUE(endsWith(readFile(viaCommand), closingLine));
  // Equal sizes also show that the command's answer did not slip into the screen text.
  EXPECT_EQ(byCommand.standardOutput.size(), byFile.standardOutput.size());
}

TEST(PrinterCommand, ARunEndedByASignalEndsTheCommandBeforeItsJobIsWhole) {
  ScratchDirectory scratch("srcpage-command");
  // Far more than the pipe and the page buffer hold: the run waits on a
  // command that does not read.
  writeFile(scratch.file("a.c"), numberedLines(20000));
  const fs::path pidFile = scratch.file("command.pid");
  // The shell writes its pid and then becomes sleep through exec, which keeps the pid, so the file
  // names the very process that holds the pipe. The relative file name lands in the scratch
  // directory, where the program runs.
  ProgramRun program{.directory = scratch.path(),
                     .arguments = {"a.c"},
                     .environment = {{"SRCPAGE_LPT1", "|echo $$ > command.pid; exec sleep 60"}},
                     .unset = {"NO87"},
                     .output = scratch.file("stdout.txt"),
                     .error = scratch.file("stderr.txt")};
  const pid_t child = startProgram(SRCPAGE_BINARY, program);
  std::string pid;
  // Up to 1000 tries 10 ms apart, about 10 seconds. The file is opened afresh each time, and one
  // that is missing or still empty leaves pid empty for another try.
  for (int i = 0; i < 1000 && pid.empty(); ++i) {
    std::ifstream(pidFile) >> pid;
    if (pid.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Stops here because std::stoi below would throw on an empty string.
  ASSERT_FALSE(pid.empty());
  // Gives the run time to fill the pipe and block in its write before the signal comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(child, SIGTERM);
  // A run ended by the signal is expected as 128 + 15 = 143.
  EXPECT_EQ(waitForProgram(child), 128 + SIGTERM);
  // 'Z' counts as ended: the process is over and merely not yet collected by a parent. The 60
  // second sleep is far longer than these waits, so a command that was left alone would still show
  // as running.
  const char state = srcpage::testsupport::endedState(std::stoi(pid));
  EXPECT_TRUE(state == '?' || state == 'Z') << "the command is still " << state;
}

}  // namespace
