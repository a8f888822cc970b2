/*
 * Checks which bytes reach the printer, which column the channel keeps, and when the device is
 * opened, fails and is closed. A statement selects the printer, sends items and column moves, and
 * ends with an item's line end or with endStatement, after which the console is current again. The
 * fake collects delivered bytes in `printed`, which the tests clear after their set-up so that
 * only the bytes in question are compared. Starting the channels again does not clear it, so loops
 * that reuse the fake do both.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OutputFixture.h"

namespace srcpage::output {
namespace {

using platform::CriticalError;
using platform::Status;
using std::string;
namespace code = failure::errorCode;
constexpr auto cont = ItemEnding::continueLine;
constexpr auto end = ItemEnding::endLine;

// The cast turns a negative count into a huge size, so callers must pass 0 or more.
string blanks(int n) { return string(static_cast<std::size_t>(n), ' '); }
string xs(int n) { return string(static_cast<std::size_t>(n), 'x'); }

using PrinterBytes = OutputTest;

TEST_F(PrinterBytes, CountingDeliveryAndLineEnds) {
  struct Case {
    int width;
    string text;
    ItemEnding ending;
    string delivered;
    int column;  // afterwards
  };
  // Bytes below 32 go out but add nothing to the column; 8 takes one off, though not below 0, and
  // 13 becomes 13, 10 and resets it. The line breaks as soon as the column reaches the width: "a",
  // an escape and 79 x are 81 bytes but 80 counted, so the break comes right after them. That is
  // also why 80 x with a line end give two breaks. Width 255 means no breaks, and there the count
  // runs over from 255 to 0.
  const Case cases[] = {
      {80, "\x1b:", cont, "\x1b:", 1},  // escape is not counted
      {80, "\x1b:", end, "\x1b:\r\n", 0},
      {80, "", cont, "", 0},
      {80, "", end, "\r\n", 0},
      {80, "a\rb", cont, "a\r\nb", 1},
      {80, "ab\r", end, "ab\r\n\r\n", 0},
      {80, "a\nb", cont, "a\nb", 2},  // a lone line feed goes out alone
      {80, "\n", end, "\n\r\n", 0},
      {80, "\b", cont, "\b", 0},  // backspace at column 0
      {80, "abc\b", cont, "abc\b", 2},
      {80, "\x0c", end, "\x0c\r\n", 0},
      {80, "\t\x12\x1b", cont, "\t\x12\x1b", 0},
      {80, "\x7f\xc4\xff", cont, "\x7f\xc4\xff", 3},
      {255, xs(255), cont, xs(255), 255},
      {255, xs(256), cont, xs(256), 0},  // the count wraps, nothing breaks
      {255, xs(300), end, xs(300) + "\r\n", 0},
      {80, xs(81), cont, xs(80) + "\r\n" + "x", 1},
      {80, xs(80), end, xs(80) + "\r\n\r\n", 0},
      {80, "a\x1b" + xs(79), cont, "a\x1b" + xs(79) + "\r\n", 0},
      {1, "ab", end, "a\r\nb\r\n\r\n", 0},
      {1, "\x1b\t", cont, "\x1b\t", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << ", text of " << c.text.size());
    // A fresh start puts the column back to 0; otherwise a row ending in `cont` would shift the
    // breaks of the next one.
    start(false);
    fake.printed.clear();
    setPrinterWidth(static_cast<int16_t>(c.width));
    printerLine(c.text, c.ending);
    EXPECT_EQ(fake.printed, c.delivered);
    EXPECT_EQ(printerChannel().column(), c.column);
  }
}

TEST_F(PrinterBytes, ItemsThatDoNotFitStartANewLine) {
  struct Case {
    int width;
    int before;  // counted bytes already on the line
    int length;
    string delivered;  // after the bytes already there
  };
  // An item moves to a new line when the column plus its length exceeds the width: 75 + 10 is 85,
  // so it moves, while 70 + 10 is 80 and stays. An item longer than a line also moves first and is
  // then cut: 256 bytes give three lines of 80 and 16 over. With width 255 nothing moves.
  const Case cases[] = {
      {80, 75, 10, "\r\n" + xs(10)},
      {80, 70, 10, xs(10) + "\r\n"},  // ends on column 80: the break follows it
      {80, 69, 10, xs(10)},
      {80, 5, 256, "\r\n" + xs(80) + "\r\n" + xs(80) + "\r\n" + xs(80) + "\r\n" + xs(16)},
      {80, 0, 0, ""},
      {255, 250, 10, xs(10)},
      {255, 250, 300, xs(300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "width " << c.width << ", at " << c.before << ", item of " << c.length);
    start(false);
    setPrinterWidth(static_cast<int16_t>(c.width));
    selectPrinter();
    printText(xs(c.before), cont);
    fake.printed.clear();
    printText(xs(c.length), cont);
    // The continued item leaves the printer selected, so the statement is ended here; this adds no
    // bytes to the ones compared.
    endStatement();
    EXPECT_EQ(fake.printed, c.delivered);
  }
}

TEST_F(PrinterBytes, ColumnMoves) {
  struct Case {
    int width;
    int before;
    int16_t target;
    string delivered;
  };
  // Targets count from 1, so the move aims at target - 1 counted bytes, taken modulo the width.
  // From 29 to 82 that is 81 - 29 = 52 blanks. A goal left of the column starts a new line first:
  // at width 80 target 82 becomes 81 % 80 = 1, hence a break and one blank. Targets of 0 and -5
  // act as 1, but -32768 acts as a goal of 32767, which is 127 at width 255.
  const Case cases[] = {
      {255, 29, 82, blanks(52)},
      {255, 29, 30, ""},
      {255, 29, 29, "\r\n" + blanks(28)},
      {255, 29, 1, "\r\n"},
      {255, 29, 0, "\r\n"},
      {255, 0, 0, ""},
      {255, 0, -5, ""},
      {255, 0, -32768, blanks(32767 % 255)},
      {255, 0, 300, blanks(299 % 255)},
      {80, 0, 100, blanks(19)},
      {80, 29, 82, "\r\n" + blanks(1)},
      {80, 29, -32768, blanks(32767 % 80 - 29)},
      {1, 0, 50, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "width " << c.width << ", at " << c.before << ", to " << c.target);
    start(false);
    setPrinterWidth(static_cast<int16_t>(c.width));
    selectPrinter();
    printText(xs(c.before), cont);
    fake.printed.clear();
    moveToColumn(c.target);
    // The empty item after the move adds nothing itself, as the row from 29 to 30 shows by
    // expecting no bytes.
    printText("", cont);
    endStatement();
    EXPECT_EQ(fake.printed, c.delivered);
  }
}

TEST_F(PrinterBytes, PageHeaderLayout) {
  // 29 counted bytes, then a name of L bytes brought to end in column 89.
  struct Case {
    int length;
    string expected;  // after the 29 bytes
  };
  // The move goes to 90 - L. For L = 1 that is 89, so 88 - 29 = 59 blanks; for L = 60 it is 30,
  // exactly where the line stands. From L = 61 the target lies left of the column and a new line
  // starts with 28 blanks. L = 120 gives -30, which acts as column 1, so the name starts the line
  // and runs past column 89.
  const Case cases[] = {
      {1, blanks(59) + xs(1)},           {60, xs(60)},          {61, "\r\n" + blanks(28) + xs(61)},
      {88, "\r\n" + blanks(1) + xs(88)}, {89, "\r\n" + xs(89)}, {120, "\r\n" + xs(120)},
  };
  // Set once for the whole test: the rows end with a line end, so the next one starts at column 0
  // without a new start.
  setPrinterWidth(255);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "name of " << c.length);
    selectPrinter();
    printText(blanks(29), cont);
    fake.printed.clear();
    moveToColumn(static_cast<int16_t>(90 - c.length));
    printText("", cont);
    printText(xs(c.length), end);
    EXPECT_EQ(fake.printed, c.expected + "\r\n");
  }

  selectPrinter();
  printText(blanks(29), cont);
  fake.printed.clear();
  moveToColumn(82);
  printText("", cont);
  printText("Page", cont);
  // The number comes out with a blank on either side, which separates it from "Page" without an
  // item in between.
  printInteger(1, end);
  EXPECT_EQ(fake.printed, blanks(52) + "Page 1 \r\n");
}

TEST_F(PrinterBytes, WidthLimits) {
  const std::pair<int16_t, bool> cases[] = {
      // width, accepted
      {1, true},    {255, true},     {0, false},     {-1, false},
      {256, false}, {-32768, false}, {32767, false},
  };
  for (auto [width, accepted] : cases) {
    SCOPED_TRACE(width);
    // 42 is not in the table, so a refused width can be told from one that was stored: the old
    // value must survive the error.
    setPrinterWidth(42);
    auto error = errorOf([&] { setPrinterWidth(width); });
    EXPECT_EQ(printerChannel().width(), accepted ? width : 42);
    EXPECT_EQ(error, accepted ? std::nullopt : std::optional<uint16_t>(code::illegalFunctionCall));
  }
  // Neither setting a width nor having it refused may open the device; only a byte to be sent does
  // that.
  EXPECT_EQ(fake.printerOpens, 0);
}

TEST_F(PrinterBytes, WidthChangesKeepTheColumn) {
  setPrinterWidth(255);
  printerLine(xs(100), cont);
  // The new width does not break the line already under way. The column stays 100, and the break
  // comes with the next item, since 100 + 1 is more than 50.
  setPrinterWidth(50);
  EXPECT_EQ(printerChannel().column(), 100);
  fake.printed.clear();
  printerLine("y", cont);
  EXPECT_EQ(fake.printed, "\r\ny");
}

TEST_F(PrinterBytes, ABufferedPrinterDeliversWhatTheDeviceWayDelivers) {
  // The items a printer file's buffer takes in place, the listing's move and
  // line above all, against the device's byte-by-byte way: around the short
  // move's edges, texts across the copy's 16-byte rounds, with a 13, a line
  // feed or control bytes, and buffers that fill at every byte of them.
  const int16_t targets[] = {0, 1, 9, 10, 11, 17, 18, 26, 27, 28, 255, 256, -3};
  const string texts[] = {"",
                          "a",
                          xs(7),
                          xs(8),
                          xs(15),
                          xs(16),
                          xs(17),
                          xs(32),
                          xs(33),
                          xs(37),
                          xs(78),
                          "\r",
                          xs(15) + "\r",
                          "\r" + xs(20),
                          xs(36) + "\r",
                          "a\nb",
                          "\x1b\x0c\t" + xs(20),
                          xs(300)};
  struct Statement {
    int width;
    int before;  // counted bytes already on the line
    int16_t target;
    string text;
    ItemEnding ending;
  };
  // Two widths, 3 starting columns, 13 targets, 18 texts and 2 endings make 2808 statements. They
  // are run once without a buffer and once with each of seven buffer sizes, so adding a value to
  // one list multiplies the work.
  std::vector<Statement> statements;
  for (int width : {255, 80}) {
    for (int before : {0, 9, 20}) {
      for (int16_t target : targets) {
        for (const string& text : texts) {
          for (ItemEnding ending : {end, cont})
            statements.push_back({width, before, target, text, ending});
        }
      }
    }
  }
  // What the printer got and its column after each statement.
  auto deliveredBy = [&](std::optional<std::size_t> bufferSize, const Statement& s) {
    platform::FakePlatform fresh;
    fresh.printerBufferSize = bufferSize;
    platform::setPlatform(fresh);
    startOutput(false);
    // The set-up line opens the device, as the listing's does.
    printerLine("\x1b:");
    setPrinterWidth(static_cast<int16_t>(s.width));
    printerLine(xs(s.before), cont);
    // The line before ended its own statement, which made the console current, so the printer has
    // to be selected again. The column it reached is kept.
    selectPrinter();
    moveToColumn(s.target);
    printText(s.text, s.ending);
    // A continued text is followed by one more item, so that a wrong column left by the buffered
    // way shows up as a break in the wrong place.
    if (s.ending == cont) {
      printText("Page", cont);
      endStatement();
    }
    // Bytes may still be waiting in the buffer, so they are flushed before `printed` is read.
    flushPrinter();
    const std::pair delivered{fresh.printed, printerChannel().column()};
    // The printer is closed while `fresh` still exists, and the fixture's fake becomes the
    // platform again before this local object ends. The result was copied above, so it outlives
    // both.
    closePrinter();
    platform::setPlatform(fake);
    return delivered;
  };
  for (const Statement& s : statements) {
    SCOPED_TRACE(testing::Message()
                 << "width " << s.width << ", at " << s.before << ", to " << s.target
                 << ", text of " << s.text.size() << (s.ending == end ? " and a line end" : ""));
    const auto device = deliveredBy(std::nullopt, s);
    // Room for all, then room that ends inside the move, the text or its line end.
    for (std::size_t size : {4096, 12, 24, 30, 40, 50, 60}) {
      SCOPED_TRACE(testing::Message() << "buffer of " << size);
      EXPECT_EQ(deliveredBy(size, s), device);
    }
  }
}

using PrinterDevice = OutputTest;

TEST_F(PrinterDevice, OpenedOnceAtTheFirstByteInRawMode) {
  // None of these steps yields a byte: the item is empty and the line already stands at column 1.
  // So the open is put off.
  selectPrinter();
  printText("", cont);
  moveToColumn(1);
  endStatement();
  EXPECT_EQ(fake.printerOpens, 0);

  fake.printerFailAt = 0;  // the device is open when the first byte is written
  EXPECT_EQ(errorOf([] { printerLine("\x1b:"); }), code::deviceUnavailable);
  EXPECT_EQ(fake.printerOpens, 1);
  ASSERT_EQ(fake.openHandles(), 1u);

  uint16_t information = 0;
  ASSERT_TRUE(fake.deviceInformation(5, information).ok());  // the fake's first handle
  EXPECT_NE(information & platform::deviceBit::raw, 0);
  EXPECT_NE(information & platform::deviceBit::characterDevice, 0);

  // The failed write left the handle open. The next lines use it again, which is why the number of
  // opens stays at 1.
  fake.printerFailAt.reset();
  printerLine("ab");
  printerLine("cd");
  EXPECT_EQ(fake.printerOpens, 1);
  EXPECT_EQ(fake.printed, "ab\r\ncd\r\n");
}

TEST_F(PrinterDevice, OpenFailures) {
  struct Case {
    const char* name;
    std::function<void(platform::FakePlatform&)> arrange;
    std::optional<uint16_t> error;
  };
  // A refused open gives deviceUnavailable, a critical not-ready error deviceTimeout. After a
  // successful open the handle must still be a character device with a port behind it. A missing
  // port is accepted only for a remote printer, and only from version 3 on: the same arrangement
  // with version 2.11 fails.
  const Case cases[] = {
      {"refused", [](auto& f) { f.printerOpenRefusal = Status::refusal(2); },
       code::deviceUnavailable},
      {"critical not ready",
       [](auto& f) {
         f.printerOpenRefusal = Status::criticalError({false, 2, 0});
       },
       code::deviceTimeout},
      {"not a character device", [](auto& f) { f.printerIsCharacterDevice = false; },
       code::deviceUnavailable},
      {"no port", [](auto& f) { f.portPresent = false; }, code::deviceUnavailable},
      {"no port, remote",
       [](auto& f) {
         f.portPresent = false;
         f.printerRemote = true;
       },
       std::nullopt},
      {"no port, remote, before version 3",
       [](auto& f) {
         f.portPresent = false;
         f.printerRemote = true;
         f.versionNumber = {2, 11};
       },
       code::deviceUnavailable},
      {"port, before version 3",
       [](auto& f) {
         f.versionNumber = {2, 10};
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakePlatform fresh;
    // The fake is arranged before it becomes the platform, so the failure is in place when the
    // first byte opens the printer.
    c.arrange(fresh);
    platform::setPlatform(fresh);
    startOutput(false);
    EXPECT_EQ(errorOf([] { printerLine("\x1b:"); }), c.error);
    EXPECT_EQ(fresh.printed, c.error ? "" : "\x1b:\r\n");
    // A handle that failed a check is given back at once.
    EXPECT_EQ(fresh.openHandles(), c.error ? 0u : 1u);
    // A line that succeeds ends its statement and brings the console back. One that raises leaves
    // the printer selected until endStatement below.
    EXPECT_EQ(&currentChannel() == &consoleScreen(), !c.error.has_value());
    endStatement();
  }
}

TEST_F(PrinterDevice, FaultAtByteNStopsTheStatement) {
  // Bytes are counted from 0 over the whole device: "ab" and "cd" are bytes 0 to 3, and "e" is the
  // one that fails.
  fake.printerFailAt = 4;
  fake.printerFault = Status::criticalError({false, platform::criticalCode::outOfPaper, 0});
  selectPrinter();
  printText("ab", cont);
  EXPECT_EQ(errorOf([] { printText("cdef", end); }), code::outOfPaper);
  EXPECT_EQ(fake.printed, "abcd");  // the rest and the line end are not sent
  endStatement();
  EXPECT_EQ(&currentChannel(), &consoleScreen());
}

// The listing's indentation is one run of blanks, sent whole when the width
// is unlimited and byte by byte otherwise: a fault at any of its bytes ends
// the statement there.
TEST_F(PrinterDevice, AFaultInsideAColumnMoveStopsTheStatement) {
  for (int16_t width : {80, 255}) {
    // Moving to column 10 sends 9 blanks, bytes 0 to 8, so these are the first, a middle and the
    // last of them. The move itself raises the error, with exactly `failAt` blanks delivered.
    for (std::size_t failAt : {0u, 4u, 8u}) {
      SCOPED_TRACE(testing::Message() << "width " << width << ", byte " << failAt);
      start(false);
      fake.printed.clear();
      fake.printerFailAt = failAt;
      fake.printerFault = Status::criticalError({false, platform::criticalCode::outOfPaper, 0});
      setPrinterWidth(width);
      selectPrinter();
      EXPECT_EQ(errorOf([] { moveToColumn(10); }), code::outOfPaper);
      EXPECT_EQ(fake.printed, blanks(static_cast<int>(failAt)));
      endStatement();
    }
  }
}

TEST_F(PrinterDevice, WriteFaultsMapToTheirErrors) {
  using platform::criticalCode::generalFailure;
  using platform::criticalCode::notReady;
  using platform::criticalCode::outOfPaper;
  using platform::criticalCode::unknownUnit;
  using platform::criticalCode::writeFault;
  using platform::criticalCode::writeProtected;
  // An ordinary refusal becomes deviceUnavailable whatever its reason here, while critical errors
  // are told apart by their code.
  const std::pair<Status, uint16_t> cases[] = {
      {Status::refusal(platform::dosError::accessDenied), code::deviceUnavailable},
      {Status::criticalError({false, outOfPaper, 0}), code::outOfPaper},
      {Status::criticalError({false, writeFault, 0}), code::deviceFault},
      {Status::criticalError({false, notReady, 0}), code::deviceTimeout},
      {Status::criticalError({false, unknownUnit, 0}), code::deviceUnavailable},
      {Status::criticalError({false, writeProtected, 0}), code::permissionDenied},
      {Status::criticalError({false, generalFailure, 0}), code::deviceIoError},
  };
  for (const auto& [fault, error] : cases) {
    SCOPED_TRACE(error);
    // The row before ended in an error with its statement unfinished, so the channels are started
    // again.
    start(false);
    fake.printed.clear();
    fake.printerFailAt = 2;
    fake.printerFault = fault;
    EXPECT_EQ(errorOf([] { printerLine("abc"); }), error);
    EXPECT_EQ(fake.printed, "ab");
  }
}

TEST_F(PrinterDevice, ClosedOnceWithoutSendingAnything) {
  // Closing a printer that was never opened must not reach the device, and of the two closes below
  // only the first may. Closing also adds no byte of its own, such as a form feed.
  closePrinter();
  EXPECT_EQ(fake.printerCloses, 0);
  printerLine("a");
  closePrinter();
  closePrinter();
  EXPECT_EQ(fake.printerCloses, 1);
  EXPECT_EQ(fake.openHandles(), 0u);
  EXPECT_EQ(fake.printed, "a\r\n");
}

}  // namespace
}  // namespace srcpage::output
