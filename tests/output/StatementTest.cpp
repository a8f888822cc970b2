/*
 * Checks what printing statements send to the printer and the screen, and which error a failing
 * device gives. The statement tests share one path: selectPrinter turns output to the printer,
 * print calls add items, and endStatement or an item with a line end turns it back to the screen.
 * A channel keeps its column from one statement to the next, while the fixture's fake platform
 * records the bytes. The last test maps device faults to error codes without printing.
 */
#include <optional>
#include <string>

#include "OutputFixture.h"
#include "failure/StatusErrors.h"

namespace srcpage::output {
namespace {

using std::string;
namespace code = failure::errorCode;
using failure::errorForCriticalError;
constexpr auto cont = ItemEnding::continueLine;
constexpr auto end = ItemEnding::endLine;

using Statements = OutputTest;

TEST_F(Statements, IntegerForms) {
  const std::pair<int32_t, const char*> cases[] = {
      {1, " 1 "},    {0, " 0 "},          {10, " 10 "},
      {-12, "-12 "}, {-32768, "-32768 "}, {32767, " 32767 "},
      {-1, "-1 "},   {40000, " 40000 "},  {INT32_MIN, "-2147483648 "},
  };
  for (auto [value, form] : cases) {
    SCOPED_TRACE(value);
    // Clearing the record leaves the printer's column where it was: the nine forms take
    // 3+3+4+4+7+7+3+7+12 = 50 columns, so an 80-column line needs no break.
    fake.printed.clear();
    selectPrinter();
    printInteger(value, cont);
    endStatement();
    EXPECT_EQ(fake.printed, form);
  }
  // The form is one item: it does not fit in the last 6 columns of an 80-column line.
  start(false);
  fake.printed.clear();
  selectPrinter();
  printText(string(74, 'x'), cont);
  // "-32768 " is 7 wide with its trailing blank, and 74 + 7 = 81 passes column 80, so the whole
  // form moves down; without the blank it would have fitted.
  printInteger(-32768, end);
  EXPECT_EQ(fake.printed, string(74, 'x') + "\r\n-32768 \r\n");
}

TEST_F(Statements, IntegerFormsStepFromEachValueToTheNext) {
  // Runs of values one after the other, each printed twice as the page
  // number is, across every carry into a new digit and the largest value.
  const std::pair<int32_t, int32_t> runs[] = {
      {0, 1201}, {9990, 20}, {99990, 20}, {32760, 20}, {INT32_MAX - 3, 4}, {-5, 10}, {7, 3},
  };
  setPrinterWidth(255);  // no line breaks between the forms
  for (auto [first, count] : runs) {
    fake.printed.clear();
    string expected;
    for (int32_t i = 0; i < count; ++i) {
      // The run from INT32_MAX - 3 has count 4, so the sum stops at INT32_MAX and cannot overflow.
      const int32_t value = first + i;
      for (int twice = 0; twice < 2; ++twice) {
        selectPrinter();
        printInteger(value, cont);
        endStatement();
        expected +=
            (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -int64_t{value} : value) + " ";
      }
    }
    SCOPED_TRACE(first);
    EXPECT_EQ(fake.printed, expected);
  }
}

TEST_F(Statements, APageMarkedTextIsTheSameStatementWithAndWithoutAPrinterBuffer) {
  // The eject's bytes go straight into a printer buffer; without one, and
  // for bytes that count, move or end a line, they take the general way.
  struct Case {
    int width;
    string text;
    ItemEnding ending;
  };
  const Case cases[] = {
      {255, "\x0c", end},
      {255, "\x0c", cont},
      {255, "\x0c\x1b\x12", end},
      {255, "\t\n", end},
      {255, "\b", end},
      {255, "\r", end},
      {255, "a", end},
      {255,
       "\x0c"
       "a",
       end},
      {255, "", end},
      {255, "", cont},
      {80, "\x0c", end},
      {255, "\x1f\x00", end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << ", text of " << c.text.size()
                                    << (c.ending == end ? ", line end" : ""));
    struct Outcome {
      string printed;
      int column;
      bool printerCurrent;
    };
    // Runs the case on a platform of its own, with a printer buffer of the given size or, for
    // nullopt, none.
    const auto run = [&c](std::optional<std::size_t> bufferSize) {
      platform::FakePlatform fresh;
      fresh.printerBufferSize = bufferSize;
      platform::setPlatform(fresh);
      startOutput(false);
      setPrinterWidth(static_cast<int16_t>(c.width));
      // Starting at column 2 makes a text that steps back or returns to column 0 show in the
      // outcome.
      printerLine("xy", cont);
      selectPrinter();
      printText(c.text, c.ending, PageMark::pageEnd);
      // Read before endStatement, which makes the screen current again whatever the ending was.
      const bool printerCurrent = &currentChannel() == &printerChannel();
      endStatement();
      // Bytes may still sit in the buffer, so they must go out before fresh.printed is read.
      flushPrinter();
      const Outcome outcome{fresh.printed, printerChannel().column(), printerCurrent};
      closePrinter();
      return outcome;
    };
    const Outcome buffered = run(4096);
    const Outcome plain = run(std::nullopt);
    EXPECT_EQ(buffered.printed, plain.printed);
    EXPECT_EQ(buffered.printed.substr(0, 2), "xy");
    EXPECT_EQ(buffered.column, plain.column);
    EXPECT_EQ(buffered.printerCurrent, plain.printerCurrent);
    EXPECT_EQ(buffered.printerCurrent, c.ending == cont);
  }
  // setPlatform works on the object it is given, and each fresh one ended with its run, so the
  // fixture's own has to be put back.
  platform::setPlatform(fake);
}

TEST_F(Statements, ChannelLastsToTheStatementsEnd) {
  selectPrinter();
  printText("a", cont);
  printInteger(2, cont);
  EXPECT_EQ(&currentChannel(), &printerChannel());
  endStatement();
  printText("s", cont);  // a new statement goes to the screen
  endStatement();
  selectPrinter();
  printText("b", end);  // continues on the printer's line
  printText("t", end);
  EXPECT_EQ(fake.printed, "a 2 b\r\n");
  EXPECT_EQ(fake.screen.rowText(1).substr(0, 2), "st");
  EXPECT_EQ(&currentChannel(), &consoleScreen());
  EXPECT_EQ(consoleScreen().cursorRow(), 2);

  // Colours, clearing and the cursor act on the screen during a printer statement.
  selectPrinter();
  printText("c", cont);
  placeCursor(10, 10);
  printText("d", end);
  EXPECT_EQ(consoleScreen().cursorRow(), 10);
  EXPECT_EQ(fake.printed, "a 2 b\r\ncd\r\n");
}

TEST_F(Statements, StartResetsEverything) {
  setPrinterWidth(10);
  setColor(7, 1);
  placeCursor(9, 9);
  selectPrinter();
  // The open item leaves the printer current, opened and at column 3, all of which the restart has
  // to undo.
  printText("abc", cont);
  // The new display's cursor is already at row 4, column 6, and the start must take that position
  // over instead of homing it.
  fake.screen = platform::MemoryDisplay(80, 25, 4, 6);
  startOutput(false);
  EXPECT_EQ(&currentChannel(), &consoleScreen());
  EXPECT_EQ(printerChannel().width(), 80);
  EXPECT_EQ(printerChannel().column(), 0);
  EXPECT_FALSE(printerChannel().opened());
  EXPECT_EQ(consoleScreen().attribute(), 7);
  EXPECT_EQ(consoleScreen().cursorRow(), 4);
  EXPECT_EQ(consoleScreen().cursorColumn(), 6);
}

TEST_F(Statements, FailuresNameTheCallSite) {
  // Gives the line stored in the RunError, or 0, which no source line has, when the action throws
  // nothing.
  const auto siteOf = [](const std::function<void()>& action) {
    try {
      action();
    } catch (const failure::RunError& error) {
      return error.callSite.line();
    }
    return 0u;
  };
  // The sum is right only while the call stays on the very next line.
  const unsigned colourLine = __LINE__ + 1;
  EXPECT_EQ(siteOf([] { setColor(99, 1); }), colourLine);

  fake.printerFailAt = 1;
  selectPrinter();
  const unsigned textLine = __LINE__ + 1;
  EXPECT_EQ(siteOf([] { printText("ab", end); }), textLine);
  const unsigned moveLine = __LINE__ + 1;
  EXPECT_EQ(siteOf([] { moveToColumn(20); }), moveLine);
}

TEST(DeviceFaults, CriticalErrorsByTheFirstMatchingRow) {
  using namespace platform::criticalCode;
  constexpr uint16_t block = 0x0080;  // attribute bit of a block (disk) driver
  struct Case {
    platform::CriticalError fault;
    uint8_t dosMajor;
    uint16_t extendedError;
    uint16_t error;
  };
  // Extended errors 32 and 33 win over the fault's own code from version 3 on. Otherwise the code
  // decides, together with whether a disk is meant, by the fault's flag or the driver's block bit:
  // notReady gives deviceTimeout with neither and diskNotReady with either.
  const Case cases[] = {
      {{false, notReady, 0}, 5, 0, code::deviceTimeout},
      {{true, notReady, 0}, 5, 0, code::diskNotReady},
      {{false, notReady, block}, 5, 0, code::diskNotReady},
      {{true, unknownMedium, 0}, 5, 0, code::diskMediaError},
      {{false, unknownMedium, 0}, 5, 0, code::deviceIoError},
      {{false, outOfPaper, 0}, 5, 0, code::outOfPaper},
      {{false, writeFault, 0}, 5, 0, code::deviceFault},
      {{true, unknownUnit, 0}, 5, 0, code::deviceUnavailable},
      {{true, writeProtected, 0}, 5, 0, code::permissionDenied},
      {{true, readFault, 0}, 5, 0, code::deviceIoError},
      {{false, notReady, 0}, 5, 32, code::permissionDenied},
      {{true, readFault, 0}, 3, 33, code::permissionDenied},
      {{false, notReady, 0}, 2, 32, code::deviceTimeout},  // no sharing before version 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << int(c.fault.code) << ", disk "
                                    << c.fault.diskError << ", extended " << c.extendedError);
    platform::FakePlatform fake;
    fake.versionNumber = {c.dosMajor, 0};
    fake.extendedErrorCode = c.extendedError;
    platform::setPlatform(fake);
    EXPECT_EQ(errorForCriticalError(c.fault), c.error);
    // Write protection without an extended error resets the disk once; the other cases must not
    // reset it.
    EXPECT_EQ(fake.diskResets, c.fault.code == writeProtected && c.extendedError == 0 ? 1 : 0);
  }
}

}  // namespace
}  // namespace srcpage::output
