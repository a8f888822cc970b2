#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure/RunError.h"
#include "input/SourceFile.h"
#include "listing/Listing.h"
#include "output/Print.h"
#include "platform/FakePlatform.h"
#include "support/NumberedLines.h"
#include "support/ProgramTexts.h"

namespace srcpage::listing {
namespace {

using platform::FakePlatform;
using testsupport::closingLine;
using testsupport::ejectLine;
using testsupport::setUpLine;

std::string blankRun(std::size_t n) { return std::string(n, ' '); }

/// A printed listing line: nine blanks before the text.
std::string listed(std::string_view text) { return blankRun(9) + std::string(text) + "\r\n"; }

/// The header of a page for the 8-character name TEST.TXT, listed at the
/// fake's date 07-04-1991 and time 14:05.
std::string header(int page) {
  // The name ends in column 89: 9 blanks, 20 characters of date text, 52 blanks, then 8 characters
  // of name. The second line has the same 9 + 20 + 52, so "Page" starts in column 82, right under
  // the name. The blank before the one-digit hour is part of those 20. Three empty lines close the
  // header.
  return blankRun(9) + "Listed on 07-04-1991" + blankRun(52) + "TEST.TXT\r\n" + blankRun(9) +
         "       at  2:05 P.M." + blankRun(52) + "Page " + std::to_string(page) + " \r\n" +
         "\r\n\r\n\r\n";
}

// The last line gets its CR LF too, and no lines give an empty file. Since the first line end is
// CR LF, the reader takes the DOS reading and passes bytes above 127 through unchanged.
std::string crlfFile(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& l : lines) bytes += l + "\r\n";
  return bytes;
}

class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The platform comes first, so that the output and the listing start on this test's fake and
    // not on the one a previous test left current.
    platform::setPlatform(fake);
    output::startOutput(false);
    resetListing();
    // runListing takes the name of its file from here; with an empty tail it fails instead of
    // listing anything.
    fake.storedCommandTail = "test.txt";
    // As the listing's set-up leaves it, for the tests that call its procedures.
    output::setPrinterWidth(255);
  }
  // A run that ends in an error leaves its source file open, so closing cannot be left to
  // runListing. The fake is still alive here, as members go after TearDown.
  void TearDown() override {
    input::closeAllFiles();
    output::closePrinter();
  }

  /// Runs the listing of a file named TEST.TXT holding these bytes.
  void list(std::string bytes) {
    // The stored tail "test.txt" must resolve to this path: current drive C, root directory, upper
    // case. A different path here would make the run fail with fileNotFound.
    fake.addFile("C:\\TEST.TXT", std::move(bytes));
    runListing();
  }

  // Drops the first 19 columns, the left margin of the messages, which leaves 61 of the 80.
  std::string row(int r) const { return fake.screen.rowText(r).substr(19); }

  FakePlatform fake;
};

TEST_F(ListingTest, EmptyFileGetsTheFirstHeaderAndTheClosingLine) {
  list("");
  // The first header does not wait for a first line: a file without any still gets a complete
  // page.
  EXPECT_EQ(fake.printed, std::string(setUpLine) + header(1) + std::string(closingLine));
  EXPECT_EQ(fake.printerOpens, 1);

  // The two opposite corners of the 25 by 80 screen stand for the whole of it having been
  // coloured.
  EXPECT_EQ(fake.screen.cell(1, 1).attribute, 0x17);
  EXPECT_EQ(fake.screen.cell(25, 80).attribute, 0x17);
  EXPECT_EQ(fake.screen.rowText(5).substr(0, 19), blankRun(19));
  const std::vector<std::string> rows = {
      "Welcome to SRCPAGE, ver. 1.0", "", "Setting up to list TEST.TXT.",    "Processing page 1 ",
      "PROCESSING COMPLETE.",         "", "PRINTING WILL BE COMPLETE SOON.", ""};
  // Entry 0 is screen row 5, so the eight entries cover rows 5 to 12. Padding each to 61 columns
  // also proves that nothing is left over to the right of a message.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i + 5);
    EXPECT_EQ(row(static_cast<int>(i) + 5), rows[i] + blankRun(61 - rows[i].size()));
  }
  EXPECT_EQ(fake.screen.cursorRow, 13);
  EXPECT_EQ(fake.screen.cursorColumn, 1);
}

TEST_F(ListingTest, FiftyFiveLinesEndWithAnEjectAndTheNextHeader) {
  std::vector<std::string> lines;
  std::string expected = std::string(setUpLine) + header(1);
  for (int i = 1; i <= 55; ++i) {
    lines.push_back("line " + std::to_string(i));
    expected += listed(lines.back());
  }
  expected += std::string(ejectLine) + header(2) + std::string(closingLine);
  list(crlfFile(lines));
  EXPECT_EQ(fake.printed, expected);
  EXPECT_EQ(row(9), "Processing page 2 " + blankRun(43));
  // lineCount runs on through the whole listing and does not start again at a new page.
  EXPECT_EQ(lineCount, 55);
  EXPECT_EQ(pageNumber, 2);
}

TEST_F(ListingTest, SeventyEightCharactersPrintWholeAndSeventyNineFold) {
  // 78 characters are the most that print unfolded. The 79 of the second line fold into 75 and 4,
  // because a folded piece gives up room to its mark and a blank. Three printed lines result from
  // two source lines.
  const std::string whole(78, 'w');
  const std::string folded = std::string(75, 'f') + "tail";
  list(crlfFile({whole, folded}));
  EXPECT_EQ(fake.printed, std::string(setUpLine) + header(1) + listed(whole) +
                              listed("\xDA " + std::string(75, 'f')) + listed("\xC0 tail") +
                              std::string(closingLine));
  EXPECT_EQ(lineCount, 3);
}

TEST_F(ListingTest, PagesHoldFiftyFiveLinesAndNumbersGoOnPastSixteenBits) {
  // Just below the 16-bit limits of both counters.
  lineCount = 32760;
  // A page ends when lineCount reaches a multiple of 55. From 32760, which is 595 * 55 + 35, the
  // first eject comes after 20 lines at 32780, the next after 55 more at 32835, and 45 lines
  // remain. Both counters pass 32767 on the way, so neither may be narrowed to 16 bits.
  pageNumber = 32767;
  listingTime = " 2:05 P.M.";
  sourceName = "TEST.TXT";
  for (int i = 0; i < 120; ++i) printListingLine("x");

  std::string expected;
  for (int i = 0; i < 20; ++i) expected += listed("x");
  expected += std::string(ejectLine) + header(32768);
  for (int i = 0; i < 55; ++i) expected += listed("x");
  expected += std::string(ejectLine) + header(32769);
  for (int i = 0; i < 45; ++i) expected += listed("x");
  EXPECT_EQ(fake.printed, expected);
  EXPECT_EQ(lineCount, 32880);
  EXPECT_EQ(pageNumber, 32769);
  EXPECT_EQ(row(2).substr(0, 22), "Processing page 32769 ");
}

TEST_F(ListingTest, HeaderNameEndsInColumnEightyNineOrTakesALineOfItsOwn) {
  const auto dashes = [](int count) {
    std::string name;
    for (int i = 0; i < count; ++i) name += "\u2014";
    return name;
  };
  const std::string sixty(60, 'N');
  const std::string sixtyOne(61, 'N');
  const std::string eightyNine(89, 'N');
  // sourceName, what follows the date on the printer
  const struct {
    std::string name;
    std::string afterDate;
  } cases[] = {
      {"TEST.TXT", blankRun(52) + "TEST.TXT\r\n"},
      {"b:lower.txt", blankRun(49) + "B:LOWER.TXT\r\n"},
      {"AB  ", blankRun(56) + "AB  \r\n"},
      {sixty, sixty + "\r\n"},
      {sixtyOne, "\r\n" + blankRun(28) + sixtyOne + "\r\n"},
      {eightyNine, "\r\n" + eightyNine + "\r\n"},
      // UTF-8: the glyphs' bytes and the approximations' texts, counted in
      // the bytes printed
      {"\u00C9t\u00E9 2024 \u2014 notes", blankRun(43) + "\x90T\x82 2024 -- NOTES\r\n"},
      {dashes(30), std::string(60, '-') + "\r\n"},
      {dashes(31), "\r\n" + blankRun(27) + std::string(62, '-') + "\r\n"},
  };
  listingTime = "12:00 P.M.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.printed.clear();
    sourceName = c.name;
    printPageHeader();
    EXPECT_EQ(fake.printed, blankRun(9) + "Listed on 07-04-1991" + c.afterDate + blankRun(9) +
                                "       at 12:00 P.M." + blankRun(52) + "Page " +
                                std::to_string(pageNumber) + " \r\n\r\n\r\n\r\n");
  }

  // The date is taken anew for every header; the time stays.
  fake.today = {1999, 12, 31};
  fake.now = {9, 30, 0, 0};
  fake.printed.clear();
  printPageHeader();
  EXPECT_EQ(fake.printed.substr(9, 20), "Listed on 12-31-1999");
  EXPECT_NE(fake.printed.find("       at 12:00 P.M."), std::string::npos);
}

TEST_F(ListingTest, FoldedLinesPrintAsMarkedPiecesAndCountEachPiece) {
  const std::string digits = [] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += "0123456789";
    return s;
  }();
  // name, line, the pieces as printed after the nine blanks
  const struct {
    const char* name;
    std::string line;
    // The room for text is 75 less the indentation, which every piece repeats before its mark. In
    // the first case that is 71: the text up to "at " takes 69, and "the" would reach 72, so the
    // cut falls before it. 160 characters without a blank give 75, 75 and 10.
    std::vector<std::string> pieces;
  } cases[] = {
      {"cut after the last blank, indentation kept",
       "    The folding keeps every word whole where it can and cuts the line at the last blank "
       "before the page edge",
       {"    \xDA The folding keeps every word whole where it can and cuts the line at ",
        "    \xC0 the last blank before the page edge"}},
      {"160 characters without a blank",
       digits,
       {"\xDA " + digits.substr(0, 75), "\xB3 " + digits.substr(75, 75),
        "\xC0 " + digits.substr(150)}},
      {"a word longer than the room is cut hard",
       "  " + std::string(100, 'w'),
       {"  \xDA " + std::string(73, 'w'), "  \xC0 " + std::string(27, 'w')}},
      // The rest fits the room exactly: it is the last piece, blank and all.
      {"a rest of 75 with a blank",
       std::string(75, 'a') + std::string(70, 'b') + " cccc",
       {"\xDA " + std::string(75, 'a'), "\xC0 " + std::string(70, 'b') + " cccc"}},
      {"a rest of 71 with a blank, four blanks of indentation",
       blankRun(4) + std::string(71, 'a') + std::string(66, 'b') + " cccc",
       {"    \xDA " + std::string(71, 'a'), "    \xC0 " + std::string(66, 'b') + " cccc"}},
      {"blanks after the cut start the next piece",
       std::string(72, 'a') + "     " + std::string(10, 'b'),
       {"\xDA " + std::string(72, 'a') + "   ", "\xC0   " + std::string(10, 'b')}},
      {"74 blanks leave room for one character",
       blankRun(74) + "abcdefgh",
       {blankRun(74) + "\xDA a", blankRun(74) + "\xB3 b", blankRun(74) + "\xB3 c",
        blankRun(74) + "\xB3 d", blankRun(74) + "\xB3 e", blankRun(74) + "\xB3 f",
        blankRun(74) + "\xB3 g", blankRun(74) + "\xC0 h"}},
      // With no room beside the indentation the blanks are ordinary characters.
      {"75 blanks", blankRun(75) + "tail", {"\xDA " + blankRun(75), "\xC0 tail"}},
      {"80 blanks", blankRun(80) + "x", {"\xDA " + blankRun(75), "\xC0 " + blankRun(5) + "x"}},
      {"blanks only",
       blankRun(200),
       {"\xDA " + blankRun(75), "\xB3 " + blankRun(75), "\xC0 " + blankRun(50)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.printed.clear();
    // Starting from 0 keeps the pieces, eight at most, clear of a page end, whose eject and header
    // would otherwise mix into the expected text.
    lineCount = 0;
    printFoldedLine(c.line);
    std::string expected;
    for (const auto& piece : c.pieces) expected += listed(piece);
    EXPECT_EQ(fake.printed, expected);
    EXPECT_EQ(lineCount, static_cast<int32_t>(c.pieces.size()));
  }
}

TEST_F(ListingTest, TwelveHourTimeRightAlignsTheHour) {
  // hour, minute, second, hundredths, result
  const struct {
    // Seconds and hundredths matter because the time is rounded: 9:59:59.50 becomes 10:00, while
    // 23:59:59.50 stays at 11:59 P.M. and does not turn into midnight.
    int hour, minute, second, hundredths;
    const char* expected;
  } cases[] = {
      {0, 15, 0, 0, "12:15 A.M."},    {9, 30, 0, 0, " 9:30 A.M."},  {11, 59, 0, 0, "11:59 A.M."},
      {12, 0, 0, 0, "12:00 P.M."},    {13, 45, 0, 0, " 1:45 P.M."}, {23, 59, 0, 0, "11:59 P.M."},
      {23, 59, 59, 50, "11:59 P.M."},  // the day's last half second stays in the day
      {9, 59, 59, 50, "10:00 A.M."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    fake.now = {c.hour, c.minute, c.second, c.hundredths};
    EXPECT_EQ(twelveHourTime(), c.expected);
  }
}

TEST_F(ListingTest, FailuresEndTheRunAndNameTheListingsCall) {
  // The shortest line the reader refuses; 32,766 bytes would still be read.
  const std::string tooLong(32767, 'x');
  // name, preparation, error, what the printer holds
  const struct {
    const char* name;
    std::function<void(FakePlatform&)> prepare;
    uint16_t code;
    // What was printed before the failure shows the order of the run: the set-up line goes out
    // before the file is opened, and the header only after that succeeded.
    std::string printed;
  } cases[] = {
      {"no printer", [](FakePlatform& f) { f.portPresent = false; },
       failure::errorCode::deviceUnavailable, ""},
      {"printer fails at byte 100",
       [](FakePlatform& f) {
         f.addFile("C:\\TEST.TXT", "");
         f.printerFailAt = 100;
       },
       failure::errorCode::deviceUnavailable, (std::string(setUpLine) + header(1)).substr(0, 100)},
      {"a printer file fails at byte 100 of its buffer",
       [](FakePlatform& f) {
         f.addFile("C:\\TEST.TXT", "");
         f.printerBufferSize = 4096;
         f.printerFailAt = 100;
       },
       failure::errorCode::deviceUnavailable, (std::string(setUpLine) + header(1)).substr(0, 100)},
      {"missing file", [](FakePlatform&) {}, failure::errorCode::fileNotFound,
       std::string(setUpLine)},
      {"empty command tail", [](FakePlatform& f) { f.storedCommandTail = ""; },
       failure::errorCode::badFileNameOrNumber, std::string(setUpLine)},
      {"line of 32,767 bytes",
       [&](FakePlatform& f) { f.addFile("C:\\TEST.TXT", "first\r\n" + tooLong + "\r\n"); },
       failure::errorCode::illegalFunctionCall,
       std::string(setUpLine) + header(1) + listed("first")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new platform for each case, so that no fault, file or printed byte carries over to the
    // next.
    FakePlatform fresh;
    fresh.storedCommandTail = "test.txt";
    c.prepare(fresh);
    platform::setPlatform(fresh);
    output::startOutput(false);
    resetListing();
    try {
      runListing();
      ADD_FAILURE() << "the run did not fail";
    } catch (const failure::RunError& error) {
      EXPECT_EQ(error.code, c.code);
      // The error must carry the place in the listing that made the call, not a place inside the
      // input or output code that raised it.
      EXPECT_TRUE(std::string_view(error.callSite.file_name()).ends_with("listing/Listing.cpp"))
          << error.callSite.file_name() << ":" << error.callSite.line();
    }
    output::endStatement();
    EXPECT_EQ(fresh.printed, c.printed);
    input::closeAllFiles();
    output::closePrinter();
  }
  // The last fresh platform is gone by now, and TearDown still closes files and printer through
  // the current one.
  platform::setPlatform(fake);
}

TEST_F(ListingTest, APrinterFileIsWrittenOutAtEachPageEndAndByteByByteFromTheClosingLine) {
  // Bytes 12 and 18 inside a line are text like any other.
  std::vector<std::string> lines = {"x\x12y \x0c"};
  for (int i = 2; i <= 120; ++i) lines.push_back("line " + std::to_string(i));
  // Returns the printed text together with the size of each write the printer received. Without a
  // buffer size the printer behaves as a device.
  auto printedBy = [&](std::optional<std::size_t> bufferSize) {
    FakePlatform fresh;
    fresh.storedCommandTail = "test.txt";
    fresh.printerBufferSize = bufferSize;
    fresh.addFile("C:\\TEST.TXT", crlfFile(lines));
    platform::setPlatform(fresh);
    output::startOutput(false);
    resetListing();
    runListing();
    // The printer belongs to the fresh platform, so it is closed before the fixture's becomes
    // current.
    output::closePrinter();
    platform::setPlatform(fake);
    return std::pair{fresh.printed, fresh.printerWrites};
  };
  const auto [unbuffered, byteWrites] = printedBy(std::nullopt);
  const auto [buffered, writes] = printedBy(64 * 1024);
  EXPECT_EQ(buffered, unbuffered);
  // One write for each byte: a device gets nothing in blocks.
  EXPECT_EQ(byteWrites.size(), unbuffered.size());
  // Pages 1 and 2 up to their eject bytes, the rest up to the closing
  // byte, then that byte and its line end one by one.
  const std::size_t firstEject = unbuffered.find('\x0c', unbuffered.find("line 55")) + 1;
  const std::size_t secondEject = unbuffered.find('\x0c', unbuffered.find("line 110")) + 1;
  const std::size_t closing = unbuffered.size() - 3;
  // The whole text is far smaller than the 64 KB buffer, so these writes come from the page ends
  // and the closing line, never from a full buffer.
  const std::vector<std::size_t> expected = {
      firstEject, secondEject - firstEject, closing - secondEject, 1, 1, 1};
  EXPECT_EQ(writes, expected);
}

TEST_F(ListingTest, APrinterFileFaultNamesTheCallADeviceFaultAtTheSameByteNames) {
  // The file's bytes go out a page or a block at a time, long after their
  // items; the report must still name the item whose byte met the fault.
  struct Printer {
    std::optional<std::size_t> bufferSize;
    bool roomReserved = false;
  };
  auto failureAt = [&](const std::string& bytes, std::size_t byte, Printer printer) {
    FakePlatform fresh;
    fresh.storedCommandTail = "test.txt";
    fresh.addFile("C:\\TEST.TXT", bytes);
    fresh.printerFailAt = byte;
    fresh.printerBufferSize = printer.bufferSize;
    if (printer.roomReserved) fresh.printerRoom = UINT64_MAX;
    platform::setPlatform(fresh);
    output::startOutput(false);
    resetListing();
    std::optional<failure::RunError> failed;
    try {
      runListing();
      output::flushPrinter();
    } catch (const failure::RunError& error) {
      failed = error;
    }
    output::endStatement();
    input::closeAllFiles();
    try {
      output::closePrinter();
    } catch (const failure::RunError&) {
      // What the failure left behind; the run's error is the one above.
    }
    platform::setPlatform(fake);
    output::startOutput(false);
    return failed;
  };
  const std::string numbered = testsupport::numberedLines(120, 1);
  // Empty lines make two items of eleven bytes: a block holds more of them
  // than the channel keeps, unless it writes out before it would lose one.
  std::string empty;
  for (int i = 1; i <= 12000; ++i) empty += "\r\n";
  struct Case {
    const std::string& bytes;
    std::size_t byte;
    Printer file;
  };
  // the set-up line, the first header, a line's blanks and its text, the
  // eject, the second header, the last page's text; then early, middle and
  // late bytes of large blocks
  const Case cases[] = {
      {numbered, 1, {64 * 1024}},          {numbered, 100, {64 * 1024}},
      {numbered, 321, {64 * 1024}},        {numbered, 327, {64 * 1024}},
      {numbered, 1400, {64 * 1024}},       {numbered, 1600, {64 * 1024}},
      {numbered, 2600, {64 * 1024}},       {empty, 100, {128 * 1024, true}},
      {empty, 300, {128 * 1024, true}},    {empty, 60000, {128 * 1024, true}},
      {empty, 140000, {128 * 1024, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes, fault at " << c.byte);
    const std::optional<failure::RunError> device = failureAt(c.bytes, c.byte, {});
    const std::optional<failure::RunError> file = failureAt(c.bytes, c.byte, c.file);
    ASSERT_TRUE(device && file);
    EXPECT_EQ(file->code, device->code);
    EXPECT_EQ(file->callSite.line(), device->callSite.line());
    EXPECT_EQ(file->callSite.column(), device->callSite.column());
  }
}

}  // namespace
}  // namespace srcpage::listing
