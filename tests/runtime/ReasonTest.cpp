// The reason line on standard error after a failed run, per kind of failure,
// and a printer command's answer after a good one: the report on standard
// output stays exactly as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "platform/FakePlatform.h"
#include "runtime/Program.h"
#include "support/ProgramTexts.h"

namespace srcpage::runtime {
namespace {

using platform::FakePlatform;
using platform::Status;
using testsupport::locatedReport;
using testsupport::maskAddresses;
namespace dosError = platform::dosError;
namespace criticalCode = platform::criticalCode;

const std::string prompt(testsupport::promptLines);

// Expected only where the printer was not configured: of the printer failures below, the first
// alone leaves configured unset, and the others get no advice on how to set it.
constexpr std::string_view printerHint =
    "; name the printer in SRCPAGE_LPT1: a file (SRCPAGE_LPT1=listing.prn), a device "
    "(SRCPAGE_LPT1=/dev/usb/lp0) or a command (SRCPAGE_LPT1='|lp -o raw'); see man srcpage";

// With hostErrno left at 0 the reason has no system message to give and rests on what the printer
// itself tells; EPIPE, for example, adds "Broken pipe". The DOS side of the fault is the same
// either way.
Status deviceFault(int hostErrno = 0) {
  return Status::criticalError({false, criticalCode::writeFault, 0x8000}, hostErrno);
}

struct Outcome {
  // Stays -1 if runProgram comes back without an exit, which matches none of the codes the tests
  // expect.
  int exitCode = -1;
  std::string standardOutput;
  std::string standardError;
};

// Lists a small good file on a fresh platform after setUp has changed what the case needs, and
// copies the results out before that platform goes away.
Outcome listWith(const std::function<void(FakePlatform&)>& setUp) {
  FakePlatform fake;
  platform::setPlatform(fake);
  // The tail starts with a blank, which the reasons do not show: " nofile.c" is named as
  // "nofile.c".
  fake.storedCommandTail = " a.c";
  fake.addFile("C:\\A.C", "int x;\r\n");
  // Comes after the defaults so that it can override them: a case may store another command tail,
  // or add C:\A.C again with other contents.
  setUp(fake);
  Outcome run;
  try {
    runProgram();
  } catch (const platform::FakeExit& exit) {
    run.exitCode = exit.code;
  }
  // Masked here so that outputs of different runs can be compared as whole strings.
  run.standardOutput = maskAddresses(fake.standardOutput);
  run.standardError = fake.standardError;
  return run;
}

// One failing run. The message is a view and needs text that outlives the case, such as a literal;
// the reason is a string because one of them is joined from two parts.
struct Case {
  std::string name;
  std::function<void(FakePlatform&)> setUp;
  std::string_view message;  // of the report, unchanged
  std::string reason;        // the line on standard error, without its line end
};

TEST(Reason, EachFailureNamesItsObjectAndTheSystemsWord) {
  // Both long texts are captured by reference in the set-up functions, so they must be declared
  // before the cases and live as long as they do.
  const std::string longLine(40000, 'x');
  std::string unixLines;
  // 20,000 times the 5 bytes of "line\n" makes 100,000 bytes. They hold no carriage return, so
  // after "first\r\n" they count as one line, the second, of that length.
  for (int i = 0; i < 20000; ++i) unixLines += "line\n";
  const Case cases[] = {
      {"no printer",
       [](FakePlatform& f) {
         // The report and the reason come from different halves of this status: the DOS error
         // leads to the report's message, the errno to the system's words.
         f.printerOpenRefusal = Status::refusal(dosError::fileNotFound, ENOENT);
         f.printer.target = "/dev/lp0";
       },
       "Device unavailable",
       "srcpage: printer /dev/lp0: No such file or directory" + std::string(printerHint)},
      {"a printer path that cannot be opened",
       [](FakePlatform& f) {
         f.printerOpenRefusal = Status::refusal(dosError::accessDenied, EACCES);
         // A configured target is followed by the variable that named it, and gets no hint.
         f.printer = {.target = "/srv/lpt1.prn", .configured = true};
       },
       "Device unavailable", "srcpage: printer /srv/lpt1.prn (SRCPAGE_LPT1): Permission denied"},
      {"a printer command that cannot start",
       [](FakePlatform& f) {
         // For a command, the system's word is told of /bin/sh, which could not be started, and
         // not of the command line itself.
         f.printerOpenRefusal = Status::refusal(dosError::fileNotFound, ENOENT);
         f.printer = {.target = "lp -o raw", .configured = true, .command = true};
       },
       "Device unavailable",
       "srcpage: printer command 'lp -o raw': cannot start /bin/sh: No such file or directory"},
      {"a printer command of blanks only",
       [](FakePlatform& f) {
         // No errno is given here, so the reason has to come from the target: it is all blanks,
         // and is still quoted as it stands.
         f.printerOpenRefusal = Status::refusal(dosError::fileNotFound);
         f.printer = {.target = "  ", .configured = true, .command = true};
       },
       "Device unavailable",
       "srcpage: printer command '  ': SRCPAGE_LPT1 names no command after its '|'"},
      {"a printer command that fails at its end",
       [](FakePlatform& f) {
         // The command takes the whole listing and fails only when it ends. Its exit status comes
         // first, then the lines of its error output joined by "; ", without the last line end.
         f.closingLineFault = deviceFault();
         f.printer = {.target = "lp -d none",
                      .configured = true,
                      .command = true,
                      .ended = true,
                      .exitStatus = 1,
                      .errorTail = "lp: warning\nlp: The printer or class does not exist.\n"};
       },
       "Device fault",
       "srcpage: printer command 'lp -d none': exit status 1; lp: warning; lp: The printer or "
       "class does not exist."},
      {"a printer command that went away",
       [](FakePlatform& f) {
         // The very first byte fails. The reason then goes in a fixed order: the system's word,
         // how the command ended, and what it wrote on its error output.
         f.printerFailAt = 0;
         f.printerFault = deviceFault(EPIPE);
         f.printer = {.target = "cat >/x",
                      .configured = true,
                      .command = true,
                      .ended = true,
                      .signal = 9,
                      .errorTail = "sh: 1: cannot create /x: Permission denied\n"};
       },
       "Device fault",
       "srcpage: printer command 'cat >/x': Broken pipe; killed by signal 9; sh: 1: cannot "
       "create /x: Permission denied"},
      {"a printer command that stopped reading and then exited well",
       [](FakePlatform& f) {
         // An exit status of 0 explains nothing, so it is left out and the broken pipe is the
         // whole reason.
         f.printerFailAt = 0;
         f.printerFault = deviceFault(EPIPE);
         f.printer = {.target = "head -c 100 >/dev/null",
                      .configured = true,
                      .command = true,
                      .ended = true,
                      .exitStatus = 0};
       },
       "Device fault", "srcpage: printer command 'head -c 100 >/dev/null': Broken pipe"},
      {"a full printer file",
       [](FakePlatform& f) {
         f.printerFailAt = 0;
         // The critical code makes the report say "Out of paper", while ENOSPC gives the reason
         // its own words for the same event.
         f.printerFault = Status::criticalError({false, criticalCode::outOfPaper, 0x8000}, ENOSPC);
         f.printer = {.target = "out.prn", .configured = true};
       },
       "Out of paper", "srcpage: printer out.prn (SRCPAGE_LPT1): No space left on device"},
      {"a missing file", [](FakePlatform& f) { f.storedCommandTail = " nofile.c"; },
       "File not found", "srcpage: nofile.c: No such file or directory"},
      {"a file that cannot be read",
       [](FakePlatform& f) {
         // Adding the file again gives a reference to its entry, through which the fault is set; a
         // copy of the entry would leave the stored file readable.
         FakePlatform::Entry& file = f.addFile("C:\\A.C", "int x;\r\n");
         // Read calls count from 0, so the first one fails: the file opens and then cannot be
         // read.
         file.failReadCall = 0;
         file.readFault = Status::refusal(dosError::accessDenied, EIO);
       },
       "Path/File access error", "srcpage: a.c: Input/output error"},
      {"a missing directory", [](FakePlatform& f) { f.storedCommandTail = " src/Main.c"; },
       "Path not found", "srcpage: src/Main.c: No such file or directory"},
      {"two names where one is a file", [](FakePlatform& f) { f.storedCommandTail = " a.c b.c"; },
       "Bad file name",
       "srcpage: a.c b.c: No such file or directory; the whole command line is one file name, "
       "and 'a.c' alone is a file: list one file per run"},
      {"two names, neither a file", [](FakePlatform& f) { f.storedCommandTail = " x.c a.c"; },
       "Bad file name", "srcpage: x.c a.c: No such file or directory"},
      {"an option", [](FakePlatform& f) { f.storedCommandTail = " -h"; }, "File not found",
       "srcpage: -h: No such file or directory; srcpage takes no options but --help and "
       "--version; usage: srcpage FILE"},
      {"an empty command line", [](FakePlatform& f) { f.storedCommandTail = "   "; },
       "Bad file name or number", "srcpage: no file to list: usage: srcpage FILE"},
      {"a directory",
       [](FakePlatform& f) {
         // The fake stores names in DOS form, in capitals with a drive and backslashes, so
         // /usr/include has to be added like this to be found.
         f.addDirectory("C:\\USR\\INCLUDE");
         f.storedCommandTail = " /usr/include";
       },
       "Path/File access error", "srcpage: /usr/include: Is a directory"},
      {"a forbidden character", [](FakePlatform& f) { f.storedCommandTail = " a|b.c"; },
       "Bad file name", "srcpage: a|b.c: a file name cannot hold '|'"},
      {"a wildcard", [](FakePlatform& f) { f.storedCommandTail = " *.c"; }, "Bad file name",
       "srcpage: *.c: a file name cannot hold '*'"},
      {"a control byte, shown harmless",
       [](FakePlatform& f) { f.storedCommandTail = " a\x1b[2Jb.c"; }, "Bad file name",
       "srcpage: a\\x1b[2Jb.c: a file name cannot hold the control byte \\x1b"},
      {"an option with a value", [](FakePlatform& f) { f.storedCommandTail = " --lines=60 a.c"; },
       "Bad file name",
       "srcpage: --lines=60 a.c: a file name cannot hold '='; srcpage takes no options but "
       "--help and --version; usage: srcpage FILE"},
      {"DEL, shown harmless",
       [](FakePlatform& f) {
         // The literal is split because a hex escape takes every hex digit that follows: written
         // together, the 'b' of "b.c" would become part of \x7f.
         f.storedCommandTail =
             " a\x7f"
             "b.c";
       },
       "File not found", "srcpage: a\\x7fb.c: No such file or directory"},
      {"a C1 control in UTF-8, shown harmless",
       [](FakePlatform& f) {
         // Split for the same reason, since the '2' would join \x9b. The two bytes are one
         // character, U+009B, and both are escaped in the reason.
         f.storedCommandTail =
             " a\xc2\x9b"
             "2Jb.c";
       },
       "File not found", "srcpage: a\\xc2\\x9b2Jb.c: No such file or directory"},
      {"a lone byte an 8-bit terminal takes as a C1 control, shown harmless",
       [](FakePlatform& f) {
         // Without a lead byte 9B is not valid UTF-8, but it is escaped all the same, on its own.
         f.storedCommandTail =
             " a\x9b"
             "2Jb.c";
       },
       "File not found", "srcpage: a\\x9b2Jb.c: No such file or directory"},
      {"UTF-8 that commands nothing, as it is",
       [](FakePlatform& f) { f.storedCommandTail = " \xc3\xa9\xe2\x80\x94\xc2\xa0.c"; },
       "File not found", "srcpage: \xc3\xa9\xe2\x80\x94\xc2\xa0.c: No such file or directory"},
      {"a device that only takes output", [](FakePlatform& f) { f.storedCommandTail = " scrn:"; },
       "Bad file mode", "srcpage: scrn:: SCRN: is the screen, which takes output only"},
      {"a printer port", [](FakePlatform& f) { f.storedCommandTail = " lpt3:"; }, "Bad file mode",
       "srcpage: lpt3:: LPT3: is a printer port, which takes output only"},
      {"the pipe device", [](FakePlatform& f) { f.storedCommandTail = " pipe:"; },
       "Device unavailable", "srcpage: pipe:: PIPE: names no device on this system"},
      {"the keyboard", [](FakePlatform& f) { f.storedCommandTail = " kybd:"; },
       "Illegal function call",
       "srcpage: kybd:: KYBD: is the keyboard, which has no end of file to list up to"},
      {"a drive that is not there", [](FakePlatform& f) { f.storedCommandTail = " q:a.c"; },
       "Device unavailable",
       "srcpage: q:a.c: there is no drive Q:; the files of this system are on drive C:"},
      {"a climb above the root", [](FakePlatform& f) { f.storedCommandTail = " \\..\\a.c"; },
       "Bad file name", "srcpage: \\..\\a.c: the name climbs above the root directory"},
      {"a line too long",
       [&](FakePlatform& f) { f.addFile("C:\\A.C", "one\r\n" + longLine + "\r\nthree\r\n"); },
       "Illegal function call",
       "srcpage: a.c: line 2 is 40,000 bytes long, and a line must be shorter than 32,767"},
      {"Unix line ends in a file read the DOS way",
       [&](FakePlatform& f) { f.addFile("C:\\A.C", "first\r\n" + unixLines); },
       "Illegal function call",
       "srcpage: a.c: line 2 is 100,000 bytes long, and a line must be shorter than 32,767; it "
       "holds line feeds without carriage returns, as the lines of a Unix file end: srcpage "
       "ends a line at a carriage return (convert the file with unix2dos, or list it as Unix text "
       "with SRCPAGE_TEXT=unix)"},
      {"standard output that cannot be written out",
       [](FakePlatform& f) {
         // Standard output has to be a file here. The listing itself succeeds and the flush fails,
         // so the reason names standard output and not the printer or the file listed.
         f.standardOutputInformation = 0;
         f.standardOutputFlushFault =
             Status::criticalError({false, criticalCode::outOfPaper, 0x8000}, ENOSPC);
       },
       "Out of paper", "srcpage: standard output: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = listWith(c.setUp);
    EXPECT_EQ(run.exitCode, 1);
    // Compared as a whole, so one reason line and nothing else may reach standard error. It ends
    // with a line feed alone, unlike the report's lines.
    EXPECT_EQ(run.standardError, c.reason + "\n");
    const std::string report = locatedReport(c.message);
    // Searched for rather than compared, because the prompt follows the report when standard
    // output is the console and not when it is a file.
    EXPECT_NE(run.standardOutput.find(report), std::string::npos) << run.standardOutput;
    // The reason belongs to standard error alone; a program reading standard output must see the
    // report without it.
    EXPECT_EQ(run.standardOutput.find("srcpage:"), std::string::npos) << run.standardOutput;
  }
}

TEST(Reason, ACommandFailingAtItsEndIsReportedAtTheClosingByte) {
  // The same report as a printer fault at the closing byte itself: the same
  // call site, and the completion texts never shown.
  const Outcome atEnd = listWith([](FakePlatform& f) {
    // No errno is given, so the exit status is all the reason has to tell.
    f.closingLineFault = deviceFault();
    f.printer = {
        .target = "false", .configured = true, .command = true, .ended = true, .exitStatus = 1};
  });
  // A good run on a platform of its own, because listWith does not hand back the printed bytes and
  // the place of the closing byte has to be found in them.
  FakePlatform probe;
  platform::setPlatform(probe);
  probe.storedCommandTail = " a.c";
  probe.addFile("C:\\A.C", "int x;\r\n");
  try {
    runProgram();
  } catch (const platform::FakeExit&) {
  }
  // The last such byte is the closing one. Its offset in the printed bytes can serve as
  // printerFailAt, since both count printer bytes from 0.
  const std::size_t closingByte = probe.printed.rfind('\x12');
  // Stops the test here, because without the byte the run below would have no place to fail at.
  ASSERT_NE(closingByte, std::string::npos);
  const Outcome atClosingByte = listWith([&](FakePlatform& f) {
    f.printerFailAt = closingByte;
    f.printerFault = deviceFault();
  });
  // The standard error of the two runs is not compared: only the first has a command whose exit
  // status can be told.
  EXPECT_EQ(atEnd.standardOutput, atClosingByte.standardOutput);
  // The text is shown on the screen once the listing is complete, so finding it would mean that
  // the failure was noticed too late.
  EXPECT_EQ(atEnd.standardOutput.find("PROCESSING COMPLETE"), std::string::npos);
  EXPECT_EQ(atEnd.standardError, "srcpage: printer command 'false': exit status 1\n");
}

TEST(Reason, AGoodRunTellsOnlyWhatAPrinterCommandAnswered) {
  // what the command wrote on its standard output, what standard error gets
  const std::pair<std::string, std::string> cases[] = {
      {"request id is raw-7 (0 file(s))\n", "request id is raw-7 (0 file(s))\n"},
      {"no line end", "no line end\n"},
      {"", ""},
      // Nothing it says may command the terminal: shown as a failure's words are.
      {"\x1b[2J\x1b]0;T\x07\nok\n", "\\x1b[2J\\x1b]0;T\\x07\nok\n"},
  };
  for (const auto& [answer, told] : cases) {
    SCOPED_TRACE(answer);
    // The answer is captured by reference through a new name; that is enough, since the set-up
    // function runs and ends within this call.
    const Outcome run = listWith([&answer = answer](FakePlatform& f) {
      // The command has ended with status 0, so its standard output is passed on without the
      // "srcpage:" that starts a reason.
      f.printer = {.target = "lp",
                   .configured = true,
                   .command = true,
                   .ended = true,
                   .exitStatus = 0,
                   .outputTail = answer};
    });
    EXPECT_EQ(run.exitCode, 0);
    // A missing line end is added, an empty answer adds none, and line feeds inside stay: of the
    // last case's bytes, only the escapes and the bell are spelled out.
    EXPECT_EQ(run.standardError, told);
    EXPECT_EQ(run.standardOutput, "");
  }
  // A printer that is a device and not a command has nothing to answer, so standard error stays
  // empty.
  const Outcome plain = listWith([](FakePlatform& f) { f.printer = {.target = "/dev/lp0"}; });
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(plain.standardError, "");
}

// A screen smaller than the listing's texts need: the report is the rules'
// "Illegal function call", the reason names the size and the least needed.
TEST(Reason, AScreenTooSmallNamesItsSizeAndTheLeastItNeeds) {
  // Too few columns, too few rows, then both: 19 is one short of 20 and 6 one short of 7, so each
  // limit is tried alone at its edge.
  const std::pair<int, int> sizes[] = {{19, 25}, {80, 6}, {10, 4}};
  for (const auto& [columns, rows] : sizes) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    const Outcome run = listWith([&, columns = columns, rows = rows](FakePlatform& f) {
      // Replaces the screen before the run starts, so the program finds this size from its first
      // look at it.
      f.screen = platform::MemoryDisplay(columns, rows);
    });
    EXPECT_EQ(run.exitCode, 1);
    // Compared whole, unlike in the table of failures: the report and its prompt must be all there
    // is, with no part of the listing's own screen before them.
    EXPECT_EQ(run.standardOutput, locatedReport("Illegal function call") + prompt);
    EXPECT_EQ(run.standardError, "srcpage: terminal: " + std::to_string(columns) + " columns and " +
                                     std::to_string(rows) +
                                     " rows; the screen needs at least 20 columns and 7 rows\n");
  }
  // The least is enough.
  EXPECT_EQ(listWith([](FakePlatform& f) { f.screen = platform::MemoryDisplay(20, 7); }).exitCode,
            0);
}

}  // namespace
}  // namespace srcpage::runtime
