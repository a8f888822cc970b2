// The built program on an ordinary Linux tree: host names beyond 8.3, a
// printer file that is the file being listed, closed standard handles, and
// the default printer where there is none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ListingRun.h"
#include "support/NumberedLines.h"
#include "support/ProgramRun.h"
#include "support/ProgramTexts.h"
#include "support/Scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace srcpage::testsupport;

using Outcome = ListingRun;

// Runs srcpage in directory with its printer in lpt1.prn there, unless the
// run says otherwise.
Outcome run(const fs::path& directory, ProgramRun program, const fs::path& printer = {}) {
  return listIn(directory, std::move(program), printer);
}

// The listing's one line of a file whose only line is text.
std::string listedLine(std::string_view text) {
  return std::string(9, ' ') + std::string(text) + "\r\n";
}

class HostNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each file holds its own name, so the listing shows which one was found.
    for (const char* name : {"test.txt", "ReadMe.txt", "abcdefghijkl", "foo.tar.gz",
                             "platform/PosixPlatform.cpp", "CMakeLists.txt", "with blank.h",
                             "\xC3\xBCn\xC3\xAF"
                             "c\xC3\xB6"
                             "d\xC3\xA9.h",
                             "stdio.h", "Stdio.h", "abcdefghij.c", "abcdefghik.c", ".bashrc",
                             "a+b.c", "a 2024 \xE2\x80\x94 n"}) {
      fs::create_directories(tree().parent_path() / "tree" / fs::path(name).parent_path());
      writeFile(tree() / name, std::string(name) + "\r\n");
    }
    // Links that lead nowhere: one as a directory, one as the file.
    fs::create_symlink("nowhere", tree() / "gone");
    fs::create_symlink("nowhere.txt", tree() / "gone.txt");
  }

  fs::path tree() const { return scratch_.path() / "tree"; }

  ScratchDirectory scratch_{"srcpage-names"};
};

TEST_F(HostNamesTest, EachNameFindsItsFileOrItsReport) {
  // The command tail, the file listed ("" when the run ends with the report)
  // or the report.
  struct Case {
    const char* name;
    std::string listed;
    const char* report = "";
  };
  const std::string utf8 =
      "\xC3\xBCn\xC3\xAF"
      "c\xC3\xB6"
      "d\xC3\xA9.h";
  const Case cases[] = {
      // DOS names as before
      {"test.txt", "test.txt"},
      {"readme.txt", "ReadMe.txt"},
      {"abcdefghijkl", "abcdefghijkl"},  // cut to ABCDEFGH.IJK, as is the host name
      {"foo.tar", "foo.tar.gz"},         // the host name cut by the DOS rules
      // short forms
      {"platform/posixpla.cpp", "platform/PosixPlatform.cpp"},
      {"PLATFORM\\POSIXPLA.CPP", "platform/PosixPlatform.cpp"},
      {"cmakelis.txt", "CMakeLists.txt"},
      {"withblan.h", "with blank.h"},
      {"abcdefgh.c", "abcdefghij.c"},  // shared: the first in byte order
      // aliases of a shared short form, in byte order of the host names
      {"abcdef~1.c", "abcdefghij.c"},
      {"ABCDEF~2.C", "abcdefghik.c"},
      {"stdio~1.h", "Stdio.h"},
      {"stdio~2.h", "stdio.h"},
      // names as typed on Linux
      {"platform/PosixPlatform.cpp", "platform/PosixPlatform.cpp"},
      {"cmakelists.txt", "CMakeLists.txt"},
      {"foo.tar.gz", "foo.tar.gz"},
      {".bashrc", ".bashrc"},
      {"with blank.h", "with blank.h"},
      {utf8.c_str(), utf8},
      // cut to "A 2024 \xE2.\x80\x94 ", whose last blank counts no more than a typed one
      {"a 2024 \xE2\x80\x94 n", "a 2024 \xE2\x80\x94 n"},
      {"./platform/../CMakeLists.txt", "CMakeLists.txt"},
      // the bytes as typed win a tie, then byte order
      {"stdio.h", "stdio.h"},
      {"Stdio.h", "Stdio.h"},
      {"STDIO.H", "Stdio.h"},
      // still refused
      {"a+b.c", "", "Bad file name"},
      {"long*name.tar.gz", "", "Bad file name"},
      {"../../../../../../../../../../../../../../../../../../../../../../a.b.c", "",
       "Bad file name"},
      // refused for their shape alone, and no host name answers them either
      {"no such long name.c", "", "Bad file name"},
      {"nodir/long name.c", "", "Bad file name"},
      {"a..b", "", "Bad file name"},
      {"abcdefghx.txt", "", "Bad file name"},
      // an 8.3 name keeps its own report
      {"nosuch.c", "", "File not found"},
      {"nodir/x.c", "", "Path not found"},
      // a link that leads nowhere is missing: a directory on the way, or the file
      {"gone/x.txt", "", "Path not found"},
      {"GONE\\X.TXT", "", "Path not found"},
      {"gone.txt", "", "File not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = run(tree(), {.arguments = {c.name}}, scratch_.file("lpt1.prn"));
    if (!c.listed.empty()) {
      EXPECT_EQ(outcome.exitCode, 0) << outcome.standardOutput;
      EXPECT_NE(outcome.printed.find(listedLine(c.listed)), std::string::npos)
          << testing::PrintToString(outcome.printed);
    } else {
      EXPECT_EQ(outcome.exitCode, 1);
      EXPECT_NE(outcome.standardOutput.find(reportStart(c.report)), std::string::npos)
          << testing::PrintToString(outcome.standardOutput);
      EXPECT_EQ(outcome.printed, setUpLine);
    }
  }
}

TEST_F(HostNamesTest, ScreenAndHeaderShowTheNameAsTheCommandTailHoldsIt) {
  const Outcome outcome =
      run(tree(), {.arguments = {"platform/PosixPlatform.cpp"}}, scratch_.file("lpt1.prn"));
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_NE(outcome.standardOutput.find("Setting up to list PLATFORM/POSIXPLATFORM.CPP."),
            std::string::npos);
  EXPECT_NE(outcome.printed.find(std::string(34, ' ') + "PLATFORM/POSIXPLATFORM.CPP\r\n"),
            std::string::npos);
}

TEST_F(HostNamesTest, ARelativeNameWorksInADeepDirectory) {
  fs::path deep = tree();
  while (deep.string().size() <= 140) deep /= "a-directory-name";
  fs::create_directories(deep);
  writeFile(deep / "deep.c", "deep.c\r\n");
  for (const char* name : {"deep.c", "../a-directory-name/deep.c"}) {
    SCOPED_TRACE(name);
    const Outcome outcome =
        run(tree(), {.directory = deep, .arguments = {name}}, scratch_.file("lpt1.prn"));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.standardOutput;
    EXPECT_NE(outcome.printed.find(listedLine("deep.c")), std::string::npos);
  }
}

TEST_F(HostNamesTest, ARelativeNameStartsInTheHostsOwnCurrentDirectory) {
  // Src comes first in byte order, yet the run starts in src.
  for (const char* directory : {"Src", "src"}) {
    fs::create_directory(tree() / directory);
    writeFile(tree() / directory / "n.txt", std::string(directory) + "\r\n");
  }
  // name, the directory whose n.txt is listed
  const std::pair<const char*, const char*> cases[] = {
      {"n.txt", "src"}, {"../src/n.txt", "src"}, {"../Src/n.txt", "Src"}, {"../SRC/n.txt", "Src"}};
  for (auto [name, listed] : cases) {
    SCOPED_TRACE(name);
    const Outcome outcome =
        run(tree(), {.directory = tree() / "src", .arguments = {name}}, scratch_.file("lpt1.prn"));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.standardOutput;
    EXPECT_NE(outcome.printed.find(listedLine(listed)), std::string::npos);
  }
}

TEST(PrinterFileTest, TheFileBeingListedIsNeverThePrinter) {
  // The printer's path, the name listed; the file itself stands by every name.
  const std::pair<const char*, const char*> cases[] = {
      {"notes.txt", "notes.txt"}, {"notes.txt", "NOTES.TXT"}, {"hard.txt", "notes.txt"},
      {"notes.txt", "soft.txt"},  {"soft.txt", "notes.txt"},  {"notes.txt", "a-long-link.txt"},
  };
  for (auto [printer, name] : cases) {
    SCOPED_TRACE(std::string(printer) + " listing " + name);
    ScratchDirectory scratch("srcpage-same");
    const std::string notes = "my notes\r\nsecond line\r\n";
    writeFile(scratch.file("notes.txt"), notes);
    fs::create_hard_link(scratch.file("notes.txt"), scratch.file("hard.txt"));
    fs::create_symlink("notes.txt", scratch.file("soft.txt"));
    fs::create_symlink("notes.txt", scratch.file("a-long-link.txt"));
    Outcome outcome = run(scratch.path(), {.arguments = {name}}, scratch.file(printer));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.standardOutput.find(reportStart("Permission denied")), std::string::npos)
        << testing::PrintToString(outcome.standardOutput);
    EXPECT_EQ(readFile(scratch.file("notes.txt")), notes);
  }
}

// Standard input is the printer's file, by whichever name it is read: refused
// when the source opens, before the end of the run could empty the file.
TEST(PrinterFileTest, StandardInputThatIsThePrinterFileIsRefused) {
  for (const char* name : {"KYBD:", "/dev/stdin", "/proc/self/fd/0"}) {
    SCOPED_TRACE(name);
    ScratchDirectory scratch("srcpage-stdin");
    const std::string old(1500, '#');
    const fs::path printer = scratch.file("x.prn");
    writeFile(printer, old);
    ProgramRun program{.arguments = {name}};
    program.prepare = [&] {
      int fd = ::open(printer.c_str(), O_RDONLY);
      return fd >= 0 && dup2(fd, 0) == 0;
    };
    Outcome outcome = run(scratch.path(), program, printer);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.standardOutput.find(reportStart("Permission denied")), std::string::npos)
        << testing::PrintToString(outcome.standardOutput);
    EXPECT_EQ(outcome.printed, old);
  }
}

// The source did not exist before the run: the printer file made for its
// stream is no source, and it keeps that stream.
TEST(PrinterFileTest, APrinterFileMadeByTheRunIsNoSource) {
  ScratchDirectory scratch("srcpage-same");
  const Outcome missing = run(scratch.path(), {.arguments = {"absent.txt"}});
  ASSERT_EQ(missing.exitCode, 1);
  for (const char* name : {"new.prn", "NEW.PRN"}) {
    SCOPED_TRACE(name);
    fs::remove(scratch.file("new.prn"));
    Outcome outcome = run(scratch.path(), {.arguments = {name}}, scratch.file("new.prn"));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.standardOutput.find(reportStart("File not found")), std::string::npos);
    EXPECT_EQ(outcome.printed, missing.printed);
  }
}

// A link that leads nowhere as the printer: its target is made.
TEST(PrinterFileTest, ADanglingLinkMakesItsTarget) {
  ScratchDirectory scratch("srcpage-dangling");
  writeFile(scratch.file("test.txt"), "hello\r\n");
  fs::create_symlink("target.prn", scratch.file("link.prn"));
  Outcome outcome = run(scratch.path(), {.arguments = {"test.txt"}}, scratch.file("link.prn"));
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(fs::is_symlink(scratch.file("link.prn")));
  EXPECT_TRUE(outcome.printed.starts_with(setUpLine));
  EXPECT_TRUE(outcome.printed.ends_with(listedLine("hello") + std::string(closingLine)));
  EXPECT_EQ(readFile(scratch.file("target.prn")), outcome.printed);
}

TEST(PrinterFileTest, AnOlderPrinterFileIsReplacedByTheListing) {
  ScratchDirectory scratch("srcpage-older");
  writeFile(scratch.file("lpt1.prn"), std::string(100000, '#'));
  writeFile(scratch.file("test.txt"), "hello\r\n");
  Outcome outcome = run(scratch.path(), {.arguments = {"test.txt"}});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(outcome.printed.starts_with(setUpLine));
  EXPECT_TRUE(outcome.printed.ends_with(listedLine("hello") + std::string(closingLine)));
  EXPECT_EQ(outcome.printed.find('#'), std::string::npos);
}

// A printer handed over as a descriptor keeps what its opener chose: one
// opened for appending gets the listing after what it already held.
TEST(PrinterFileTest, AHandedOverDescriptorIsAppendedTo) {
  for (const char* printer : {"/dev/fd/3", "/proc/self/fd/3"}) {
    SCOPED_TRACE(printer);
    ScratchDirectory scratch("srcpage-handed");
    writeFile(scratch.file("test.txt"), "hello\r\n");
    const std::string earlier = "an earlier listing\r\n";
    writeFile(scratch.file("log.prn"), earlier);
    const fs::path log = scratch.file("log.prn");
    ProgramRun program{
        .arguments = {"test.txt"}, .environment = {{"SRCPAGE_LPT1", printer}}, .prepare = [&] {
          const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
          return fd >= 0 && dup2(fd, 3) == 3;
        }};
    const Outcome outcome = run(scratch.path(), program, log);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.standardOutput;
    EXPECT_TRUE(outcome.printed.starts_with(earlier + std::string(setUpLine)))
        << testing::PrintToString(outcome.printed.substr(0, 60));
    EXPECT_TRUE(outcome.printed.ends_with(listedLine("hello") + std::string(closingLine)));
  }
}

TEST(StandardHandlesTest, ClosedOnesTakeNoFileOfTheRun) {
  ScratchDirectory scratch("srcpage-closed");
  writeFile(scratch.file("test.txt"), "hello\r\n");
  const Outcome normal = run(scratch.path(), {.arguments = {"test.txt"}});
  ASSERT_EQ(normal.exitCode, 0);
  // descriptors closed, the name listed, the exit code
  const std::vector<int> closings[] = {{1}, {0, 1, 2}, {0}, {2}};
  for (const std::vector<int>& closed : closings) {
    SCOPED_TRACE(testing::PrintToString(closed));
    const Outcome outcome = run(scratch.path(), {.arguments = {"test.txt"}, .closed = closed});
    EXPECT_EQ(outcome.exitCode, 0);
    // The printer stream alone: the header's time has a fixed width.
    EXPECT_EQ(outcome.printed.size(), normal.printed.size());
    EXPECT_EQ(outcome.printed.find("Welcome"), std::string::npos);
    EXPECT_TRUE(outcome.printed.ends_with(listedLine("hello") + std::string(closingLine)));

    const Outcome failed = run(scratch.path(), {.arguments = {"nofile.txt"}, .closed = closed});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.printed, setUpLine);
  }
}

// With standard error closed at start, the printer opened later must not
// take descriptor 2, where anything the process reports on standard error
// would land in the printer stream. Seen while the run waits on a full FIFO.
TEST(StandardHandlesTest, AClosedStandardErrorIsNotTakenByThePrinter) {
  ScratchDirectory scratch("srcpage-closed2");
  writeFile(scratch.file("long.txt"), numberedLines(20000));
  const fs::path fifo = scratch.file("lpt1");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const pid_t child =
      startProgram(SRCPAGE_BINARY, {.directory = scratch.path(),
                                    .arguments = {"long.txt"},
                                    .environment = {{"SRCPAGE_LPT1", fifo.string()}},
                                    .unset = {"NO87"},
                                    .closed = {2},
                                    .output = scratch.file("stdout.txt")});
  // The printer is open once the FIFO has a byte.
  for (int tries = 0; tries < 2000; ++tries) {
    int waiting = 0;
    if (ioctl(reader, FIONREAD, &waiting) == 0 && waiting > 0) break;
    usleep(5000);
  }
  const std::string descriptors = "/proc/" + std::to_string(child) + "/fd/";
  std::error_code error;
  EXPECT_EQ(fs::read_symlink(descriptors + "2", error), "/dev/null") << error.message();
  bool printerOpen = false;
  for (const auto& entry : fs::directory_iterator(descriptors, error)) {
    if (fs::read_symlink(entry.path(), error) == fifo) printerOpen = true;
  }
  EXPECT_TRUE(printerOpen);
  std::string printed;
  char buffer[65536];
  // Until the program closes its end, or for 20 s at most.
  for (int idle = 0; idle < 20000;) {
    const ssize_t got = ::read(reader, buffer, sizeof buffer);
    if (got == 0) break;
    if (got > 0) printed.append(buffer, static_cast<std::size_t>(got));
    if (got < 0) {
      usleep(1000);
      ++idle;
    }
  }
  ::close(reader);
  EXPECT_EQ(waitForProgram(child), 0);
  EXPECT_TRUE(printed.ends_with(std::string(closingLine)));
}

// In a mount namespace of its own, with a /dev that holds only null: the
// default printer is missing, and nothing may be created in its place.
bool withoutParallelPort(const fs::path& dev) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  // Nothing done here may reach the machine's own mounts.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string null = (dev / "null").string();
  if (mount("/dev/null", null.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  return mount(dev.c_str(), "/dev", nullptr, MS_BIND | MS_REC, nullptr) == 0;
}

TEST(DefaultPrinterTest, AMissingPortIsUnavailableAndNothingIsCreated) {
  ScratchDirectory scratch("srcpage-noport");
  const fs::path dev = scratch.file("dev");
  fs::create_directory(dev);
  writeFile(dev / "null", "");
  writeFile(scratch.file("test.txt"), "hello\r\n");
  ProgramRun program{.arguments = {"test.txt"},
                     .environment = {{"SRCPAGE_LPT1", ""}},
                     .prepare = [&] { return withoutParallelPort(dev); }};
  const Outcome outcome = run(scratch.path(), program);
  if (outcome.exitCode == notPrepared) {
    GTEST_SKIP() << "no private mount namespace here";
  }
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_NE(outcome.standardOutput.find(reportStart("Device unavailable")), std::string::npos)
      << testing::PrintToString(outcome.standardOutput);
  EXPECT_EQ(outcome.standardOutput.find("Welcome"), std::string::npos);
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(dev)) entries.push_back(entry.path().filename());
  EXPECT_EQ(entries, std::vector<std::string>{"null"});
}

}  // namespace
