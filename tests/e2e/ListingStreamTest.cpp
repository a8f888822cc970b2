// The built program, run as a user would with its printer going to a file:
// the whole printer stream is compared byte for byte. The header's date and
// time are the machine's; they are read back from their fixed columns and
// checked against the clock, never skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/ListingRun.h"
#include "support/ProgramRun.h"
#include "support/ProgramTexts.h"
#include "support/Scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace srcpage::testsupport;
// Stands for one digit of the date in an expected stream.
constexpr char anyDigit = '\x01';
// Stands for the ten characters of the header's time in an expected stream.
const std::string timeMark(10, '\x02');

std::string blankRun(std::size_t n) { return std::string(n, ' '); }
std::string listed(std::string_view text) { return blankRun(9) + std::string(text) + "\r\n"; }

/// A page header for a name of at most 60 characters.
std::string header(std::string_view name, int page) {
  const std::string date = {anyDigit, anyDigit, '-',      anyDigit, anyDigit,
                            '-',      anyDigit, anyDigit, anyDigit, anyDigit};
  return blankRun(9) + "Listed on " + date + blankRun(60 - name.size()) + std::string(name) +
         "\r\n" + blankRun(9) + "       at " + timeMark + blankRun(52) + "Page " +
         std::to_string(page) + " \r\n\r\n\r\n\r\n";
}

std::string crlfLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& l : lines) bytes += l + "\r\n";
  return bytes;
}

/// Runs the program without a terminal, the printer into a file.
ListingRun runProgram(const fs::path& directory, const std::string& argument,
                      std::map<std::string, std::string> environment = {}) {
  return listIn(directory, {.arguments = {argument}, .environment = std::move(environment)});
}

std::string formatted(const char* format, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

/// The header time for a moment: the hour right-aligned on a twelve-hour clock.
std::string twelveHour(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  char text[16];
  std::snprintf(text, sizeof text, "%2d:%02d %s", hour, local.tm_min,
                local.tm_hour < 12 ? "A.M." : "P.M.");
  return text;
}

/// Compares a stream with its expected layout. The date digits and the time
/// must stand exactly where the layout has them; the time is the same on
/// every page and must be one the clock showed during the run, the first
/// date one the clock showed then.
void expectStream(const std::string& actual, const std::string& expected, std::time_t start,
                  std::time_t end) {
  const std::size_t timeAt = expected.find(timeMark);
  std::string time;
  if (timeAt != std::string::npos && actual.size() >= timeAt + timeMark.size()) {
    time = actual.substr(timeAt, timeMark.size());
    std::set<std::string> seen;
    for (std::time_t t = start - 1; t <= end + 1; ++t) seen.insert(twelveHour(t));
    EXPECT_TRUE(seen.contains(time)) << "header time \"" << time << "\"";
  }
  const std::size_t dateAt = expected.find(anyDigit);
  if (dateAt != std::string::npos && actual.size() >= dateAt + 10) {
    const std::string date = actual.substr(dateAt, 10);
    EXPECT_TRUE(date == formatted("%m-%d-%Y", start) || date == formatted("%m-%d-%Y", end))
        << "header date \"" << date << "\"";
  }

  std::string wanted = expected;
  for (std::size_t at = wanted.find(timeMark); at != std::string::npos && !time.empty();
       at = wanted.find(timeMark, at)) {
    wanted.replace(at, time.size(), time);
  }
  ASSERT_EQ(actual.size(), wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const bool same =
        wanted[i] == anyDigit ? (actual[i] >= '0' && actual[i] <= '9') : actual[i] == wanted[i];
    if (!same) {
      const std::size_t from = i < 40 ? 0 : i - 40;
      ADD_FAILURE() << "first difference at byte " << i
                    << "\n  expected: " << testing::PrintToString(wanted.substr(from, 80))
                    << "\n  actual:   " << testing::PrintToString(actual.substr(from, 80));
      return;
    }
  }
}

std::string repeated(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

/// The stream of a file named TEST.TXT holding these lines, none of them folded.
std::string pagedListing(const std::vector<std::string>& lines) {
  std::string stream = std::string(setUpLine) + header("TEST.TXT", 1);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    stream += listed(lines[i]);
    if ((i + 1) % 55 == 0) {
      stream += std::string(ejectLine) + header("TEST.TXT", static_cast<int>(i + 1) / 55 + 1);
    }
  }
  return stream + std::string(closingLine);
}

struct Fixture {
  const char* name;
  std::string argument;                 // the command tail
  std::vector<std::string> files;       // names in the scratch directory
  std::string bytes;                    // their contents
  std::function<std::string()> stream;  // the expected printer stream
  std::string screenShows = {};         // a text standard output must hold
  int exitCode = 0;                     // 1 after an error report
  std::map<std::string, std::string> environment = {};
};

std::vector<Fixture> fixtures() {
  const std::string digits = repeated("0123456789", 16);
  const std::string words =
      "    The folding keeps every word whole where it can and cuts the line at the last blank "
      "before the page edge";
  const std::string lfLines = repeated("line01\n", 30);
  const std::string dirs = "aaaaaaaa/bbbbbbbb/cccccccc/dddddddd/eeeeeeee/ffffffff/";
  const std::string dirsUpper = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/";
  std::vector<std::string> fiftyFive, manyLines;
  for (int i = 1; i <= 55; ++i) fiftyFive.push_back("line " + std::to_string(i));
  for (int i = 1; i <= 33000; ++i) manyLines.push_back("L" + std::to_string(i));
  std::vector<std::string> exactRests = {
      std::string(75, 'a') + std::string(70, 'b') + " cccc",
      blankRun(4) + std::string(71, 'a') + std::string(66, 'b') + " cccc"};
  exactRests.resize(exactRests.size() + 51, "x");
  exactRests.push_back("after");

  auto framed = [](const std::string& name, const std::string& body) {
    return std::string(setUpLine) + header(name, 1) + body + std::string(closingLine);
  };

  return {
      {"page-1 header for an 8-character name",
       "test.txt",
       {"test.txt"},
       "hello\r\n",
       [=] { return framed("TEST.TXT", listed("hello")); },
       "Welcome to SRCPAGE, ver. 1.0\r\nSetting up to list TEST.TXT.\r\nProcessing page 1 \r\n"
       "PROCESSING COMPLETE.\r\n\r\nPRINTING WILL BE COMPLETE SOON.\r\n\r\n"},
      {"empty file", "test.txt", {"test.txt"}, "", [=] { return framed("TEST.TXT", ""); }},
      {"exactly 55 lines",
       "test.txt",
       {"test.txt"},
       crlfLines(fiftyFive),
       [=] {
         std::string body;
         for (const auto& l : fiftyFive) body += listed(l);
         return framed("TEST.TXT", body + std::string(ejectLine) + header("TEST.TXT", 2));
       },
       "Processing page 2 \r\n"},
      {"78 and 79 characters",
       "test.txt",
       {"test.txt"},
       crlfLines({std::string(78, 'w'), std::string(75, 'f') + "tail"}),
       [=] {
         return framed("TEST.TXT", listed(std::string(78, 'w')) +
                                       listed("\xDA " + std::string(75, 'f')) +
                                       listed("\xC0 tail"));
       }},
      {"108 characters, four blanks of indentation",
       "test.txt",
       {"test.txt"},
       crlfLines({words}),
       [=] {
         return framed("TEST.TXT",
                       listed("    \xDA The folding keeps every word whole where it can and cuts "
                              "the line at ") +
                           listed("    \xC0 the last blank before the page edge"));
       }},
      {"160 characters without a blank",
       "test.txt",
       {"test.txt"},
       crlfLines({digits}),
       [=] {
         return framed("TEST.TXT", listed("\xDA " + digits.substr(0, 75)) +
                                       listed("\xB3 " + digits.substr(75, 75)) +
                                       listed("\xC0 " + digits.substr(150)));
       }},
      {"74 blanks and 8 characters",
       "test.txt",
       {"test.txt"},
       crlfLines({blankRun(74) + "abcdefgh"}),
       [=] {
         std::string body = listed(blankRun(74) + "\xDA a");
         for (char c : std::string("bcdefg")) body += listed(blankRun(74) + "\xB3 " + c);
         return framed("TEST.TXT", body + listed(blankRun(74) + "\xC0 h"));
       }},
      // Each rest fits its room exactly and ends the line: two pieces each, so
      // the page still breaks after the 55th printed line.
      {"rests that fill the room exactly",
       "test.txt",
       {"test.txt"},
       crlfLines(exactRests),
       [=] {
         std::string body = listed("\xDA " + std::string(75, 'a')) +
                            listed("\xC0 " + std::string(70, 'b') + " cccc") +
                            listed("    \xDA " + std::string(71, 'a')) +
                            listed("    \xC0 " + std::string(66, 'b') + " cccc");
         for (int i = 0; i < 51; ++i) body += listed("x");
         return framed("TEST.TXT",
                       body + std::string(ejectLine) + header("TEST.TXT", 2) + listed("after"));
       }},
      {"a long line of blanks only",
       "test.txt",
       {"test.txt"},
       crlfLines({blankRun(160), "end"}),
       [=] {
         return framed("TEST.TXT", listed("\xDA " + blankRun(75)) + listed("\xB3 " + blankRun(75)) +
                                       listed("\xC0 " + blankRun(10)) + listed("end"));
       }},
      {"a name of 60 characters",
       dirs + "ab.txt",
       {dirs + "ab.txt"},
       "x\r\n",
       [=] { return framed(dirsUpper + "AB.TXT", listed("x")); }},
      {"a name of 61 characters",
       dirs + "abc.txt",
       {dirs + "abc.txt"},
       "x\r\n",
       [=] {
         const std::string name = dirsUpper + "ABC.TXT";
         std::string page = header("", 1);
         // The name takes a line of its own, ending in column 89.
         page.replace(page.find(blankRun(60) + "\r\n"), 62, "\r\n" + blankRun(28) + name + "\r\n");
         return std::string(setUpLine) + page + listed("x") + std::string(closingLine);
       }},
      // The name's blanks stay in it; the file is there under either spelling.
      {"a name with trailing blanks",
       "test.txt  ",
       {"test.txt", "test.txt  "},
       "x\r\n",
       [=] { return framed("TEST.TXT  ", listed("x")); },
       "Setting up to list TEST.TXT  .\r\n"},
      {"line feeds only, read the DOS way",
       "test.txt",
       {"test.txt"},
       lfLines,
       [=] {
         return framed("TEST.TXT", listed("\xDA " + lfLines.substr(0, 75)) +
                                       listed("\xB3 " + lfLines.substr(75, 75)) +
                                       listed("\xC0 " + lfLines.substr(150)));
       },
       {},
       0,
       {{"SRCPAGE_TEXT", "dos"}}},
      {"a line of 32,767 bytes ends the run",
       "test.txt",
       {"test.txt"},
       crlfLines({"before", std::string(32767, 'x'), "after"}),
       [=] { return std::string(setUpLine) + header("TEST.TXT", 1) + listed("before"); },
       "Illegal function call",
       1},
      {"33,000 lines",
       "test.txt",
       {"test.txt"},
       crlfLines(manyLines),
       [=] { return pagedListing(manyLines); },
       "Processing page 601 \r\n"},
  };
}

TEST(ListingStreamTest, PrinterStreamOfEachFixture) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    ScratchDirectory scratch("srcpage-listing");
    for (const auto& file : f.files) {
      fs::create_directories(scratch.file(file).parent_path());
      writeFile(scratch.file(file), f.bytes);
    }
    const std::time_t start = std::time(nullptr);
    const ListingRun run = runProgram(scratch.path(), f.argument, f.environment);
    const std::time_t end = std::time(nullptr);

    EXPECT_EQ(run.exitCode, f.exitCode) << run.standardOutput;
    expectStream(run.printed, f.stream(), start, end);
    if (!f.screenShows.empty()) {
      EXPECT_NE(run.standardOutput.find(f.screenShows), std::string::npos)
          << testing::PrintToString(run.standardOutput.substr(0, 400));
    }
  }
}

// Started as nohup starts it, in the background of a shell that then logs
// out, the program keeps the hang-up signal ignored and lists to the end.
TEST(ListingStreamTest, AHangUpIgnoredAtTheStartStaysIgnored) {
  ScratchDirectory scratch("srcpage-listing");
  std::vector<std::string> lines;
  for (int i = 1; i <= 1000; ++i) lines.push_back("L" + std::to_string(i));
  writeFile(scratch.file("test.txt"), crlfLines(lines));
  // The printer is a FIFO of one memory page that nobody reads until the
  // signal has been sent: the run is held in the middle of the stream
  // meanwhile, once the FIFO has no room for the next page of the listing,
  // which it gets whole.
  const fs::path printer = scratch.file("lpt1");
  ASSERT_EQ(mkfifo(printer.c_str(), 0600), 0);
  const int reader = open(printer.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int capacity = fcntl(reader, F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);

  const std::time_t start = std::time(nullptr);
  const pid_t child =
      startProgram(SRCPAGE_BINARY, {.directory = scratch.path(),
                                    .arguments = {"test.txt"},
                                    .environment = {{"SRCPAGE_LPT1", printer.string()}},
                                    .unset = {"NO87"},
                                    .output = scratch.file("stdout.txt"),
                                    .prepare = [] { return signal(SIGHUP, SIG_IGN) != SIG_ERR; }});
  const std::string listing = pagedListing(lines);
  std::size_t page = 0;
  for (std::size_t at = 0, next = 0; (next = listing.find('\x0c', at)) != std::string::npos;
       at = next + 1) {
    page = std::max(page, next + 1 - at);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int waiting = 0;
  while (ioctl(reader, FIONREAD, &waiting) == 0 &&
         static_cast<std::size_t>(waiting) + page <= static_cast<std::size_t>(capacity) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GT(static_cast<std::size_t>(waiting) + page, static_cast<std::size_t>(capacity))
      << "the printer never filled";
  kill(child, SIGHUP);

  std::string printed;
  for (;;) {
    pollfd ready{reader, POLLIN, 0};
    if (poll(&ready, 1, 100) < 0 || std::chrono::steady_clock::now() > deadline) break;
    char buffer[4096];
    const ssize_t got = read(reader, buffer, sizeof buffer);
    if (got == 0) break;  // the program has closed the printer, or died
    if (got > 0) printed.append(buffer, static_cast<std::size_t>(got));
  }
  close(reader);
  EXPECT_EQ(waitForProgram(child), 0);
  expectStream(printed, pagedListing(lines), start, std::time(nullptr));
}

}  // namespace
