// The buffered printer's one stream position: the room its page ends may hold
// in, their early write-outs and the item a fault names all read it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>

#include "OutputFixture.h"

namespace srcpage::output {
namespace {

class PrinterStream : public OutputTest {
 protected:
  // The call sites of a listing line's move and text, as the listing makes them.
  static constexpr int lineColumn = 10;
  std::source_location moveSite, textSite;

  void listingLine(std::string_view text) {
    selectPrinter();
    moveSite = std::source_location::current();
    moveToColumn(lineColumn, moveSite);
    textSite = std::source_location::current();
    printText(text, ItemEnding::endLine, textSite);
  }
  // A platform of the test's own, its channels started afresh and the
  // printer's width the listing's: no limit.
  static void use(platform::FakePlatform& platform) {
    platform::setPlatform(platform);
    startOutput(false);
    setPrinterWidth(255);
  }
  std::source_location ejectSite;
  void pageEnd() {
    selectPrinter();
    ejectSite = std::source_location::current();
    printText("\x0c", ItemEnding::endLine, PageMark::pageEnd, ejectSite);
  }

  struct Outcome {
    int page;  // the one being printed when the run failed
    std::optional<failure::RunError> failed;
  };
  // Up to pages pages of linesPerPage listing lines of text on the test's
  // platform, until a fault ends them; then the fixture's platform again.
  Outcome printPages(platform::FakePlatform& disk, int linesPerPage, std::string_view text,
                     int pages) {
    use(disk);
    Outcome outcome{1, std::nullopt};
    try {
      for (; outcome.page <= pages; ++outcome.page) {
        for (int line = 0; line < linesPerPage; ++line) listingLine(text);
        pageEnd();
      }
    } catch (const failure::RunError& error) {
      outcome.failed = error;
    }
    endStatement();
    start(false);
    return outcome;
  }
};

// Empty lines make items of eleven bytes: a block of 128 KiB holds more of
// them than the channel keeps, so that its page ends write out early. The
// room lets page ends hold their bytes only while the next block lands in
// it; past it the disk is full, and the report must come on the page of the
// byte that met it, at the call whose byte that is.
TEST_F(PrinterStream, AFullDiskPastTheRoomIsReportedOnItsPageAfterEarlyWriteOuts) {
  constexpr std::size_t lineBytes = 9 + 2;
  constexpr std::size_t pageBytes = 55 * lineBytes + 3;
  constexpr std::uint64_t room = 300000;
  struct Case {
    const char* name;
    std::size_t fault;  // the stream's byte that the disk refuses
    bool inTheMove;     // one of a line's blanks, else its line end
  };
  const std::size_t pastTheRoom = 400000 / pageBytes * pageBytes + 3 * lineBytes;
  const Case cases[] = {
      {"a line's blanks", pastTheRoom + 4, true},
      {"a line's line end", pastTheRoom + 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakePlatform disk;
    disk.printerBufferSize = 128 * 1024;
    disk.printerRoom = room;
    disk.printerFailAt = c.fault;
    const auto [page, failed] = printPages(disk, 55, "", 10000);
    ASSERT_TRUE(failed);
    EXPECT_EQ(page, static_cast<int>(c.fault / pageBytes) + 1);
    EXPECT_EQ(disk.printed.size(), c.fault);
    const std::source_location site = c.inTheMove ? moveSite : textSite;
    EXPECT_EQ(failed->callSite.line(), site.line());
    // Page ends held their bytes while the next block landed in the room:
    // what went out then were early write-outs, many pages each; from there
    // on every page end wrote its page.
    constexpr std::size_t block = 128 * 1024;
    std::size_t out = 0, early = 0;
    for (const std::size_t written : disk.printerWrites) {
      if (out + block <= room) {
        EXPECT_GT(written, 100 * pageBytes) << "at " << out;
        ++early;
      } else if (out + written < c.fault) {
        EXPECT_EQ(written, pageBytes) << "at " << out;
      }
      out += written;
    }
    EXPECT_GT(early, 0U);
  }
}

// The closing line writes out what the page held: a fault there is a byte of
// an item before it, and names that item's call, not the closing line's.
TEST_F(PrinterStream, AFaultTheClosingLineWritesOutNamesTheItemWhoseByteMetIt) {
  struct Case {
    const char* name;
    std::size_t fault;
    bool inTheMove;  // else in the text's bytes
  };
  // "\x1b:" and its line end, then two lines of nine blanks, a text of
  // three and a line end each: one item a line, whose blanks are the move's.
  const Case cases[] = {{"the last line's blanks", 4 + 14 + 3, true},
                        {"its last blank", 4 + 14 + 8, true},
                        {"the last line's text", 4 + 14 + 9 + 1, false},
                        {"its line end", 4 + 28 - 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakePlatform disk;
    disk.printerBufferSize = 4096;
    disk.printerFailAt = c.fault;
    use(disk);
    selectPrinter();
    printText("\x1b:", ItemEnding::endLine);
    listingLine("one");
    listingLine("two");
    std::optional<failure::RunError> failed;
    try {
      selectPrinter();
      printText("\x12", ItemEnding::endLine, PageMark::closingLine);
    } catch (const failure::RunError& error) {
      failed = error;
    }
    endStatement();
    start(false);
    ASSERT_TRUE(failed);
    EXPECT_EQ(disk.printed.size(), c.fault);
    const std::source_location site = c.inTheMove ? moveSite : textSite;
    EXPECT_EQ(failed->callSite.line(), site.line());
    EXPECT_EQ(failed->callSite.column(), site.column());
  }
}

// A page end's early write-out stops where the eject's line end begins: that
// item's bytes start exactly at the bytes written out. It must stay kept
// until they go out, so that a fault in them still names it. Pages of 60
// lines make 62 items, and 128 of them the 7,936 that the channel keeps
// beyond a page's worth: 128 pages after an early write-out, its eject's line
// end is the item a page more would lose.
TEST_F(PrinterStream, AnItemThatBeginsWhereAWriteOutStoppedIsKeptUntilItsBytesGoOut) {
  constexpr int linesPerPage = 60;
  constexpr std::size_t pageBytes = linesPerPage * 11 + 3;
  // The first page whose end writes out early: with the move that opens the
  // printer an item of its own, the 7,936th item is page 128's eject.
  constexpr int firstEarly = 128;
  platform::FakePlatform disk;
  disk.printerBufferSize = 128 * 1024;
  disk.printerRoom = UINT64_MAX;
  // The carriage return of that page's eject's line end.
  disk.printerFailAt = firstEarly * pageBytes - 2;
  const auto [page, failed] = printPages(disk, linesPerPage, "", 1000);
  ASSERT_TRUE(failed);
  ASSERT_EQ(disk.printerWrites.size(), 2U);
  EXPECT_EQ(disk.printerWrites.front(), disk.printerFailAt) << "the first early write-out";
  EXPECT_EQ(page, firstEarly + 128);
  EXPECT_EQ(failed->callSite.line(), ejectSite.line());
}

// Lines with a 13 take the general way, two items each: pages of many of
// them make more items than the usual pages. A fault in the first bytes an
// early write-out left must still name their call, whatever a page holds.
TEST_F(PrinterStream, AFaultInTheBytesAfterAnEarlyWriteOutNamesTheirCallOnPagesOfManyItems) {
  constexpr std::size_t lineBytes = 9 + 4;  // the blanks, then 13 10 13 10
  for (int linesPerPage = 60; linesPerPage <= 126; linesPerPage += 3) {
    SCOPED_TRACE(testing::Message() << linesPerPage << " lines a page");
    const std::size_t pageBytes = linesPerPage * lineBytes + 3;
    const auto run = [&](std::optional<std::size_t> fault) {
      auto disk = std::make_unique<platform::FakePlatform>();
      disk->printerBufferSize = 128 * 1024;
      disk->printerRoom = UINT64_MAX;
      disk->printerFailAt = fault;
      const std::optional<failure::RunError> failed =
          printPages(*disk, linesPerPage, "\r", 160).failed;
      return std::pair{std::move(disk), failed};
    };
    const auto [whole, none] = run(std::nullopt);
    ASSERT_FALSE(none);
    std::size_t out = 0;
    for (const std::size_t written : whole->printerWrites) {
      out += written;
      // The first bytes after each early write-out, and a line on.
      for (const std::size_t fault : {out, out + 1, out + 2 + lineBytes - 3}) {
        if (fault >= whole->printed.size()) continue;
        SCOPED_TRACE(testing::Message() << "fault at " << fault);
        const auto [disk, failed] = run(fault);
        ASSERT_TRUE(failed);
        const std::size_t inPage = fault % pageBytes;
        const std::source_location site = inPage >= linesPerPage * lineBytes ? ejectSite
                                          : inPage % lineBytes < 9           ? moveSite
                                                                             : textSite;
        EXPECT_EQ(failed->callSite.line(), site.line());
      }
    }
  }
}

}  // namespace
}  // namespace srcpage::output
