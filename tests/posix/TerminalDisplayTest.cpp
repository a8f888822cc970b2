#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "posix/TerminalDisplay.h"
#include "rules/CodePage437.h"
#include "support/VisibleBytes.h"

namespace srcpage::posix {
namespace {

using testsupport::visible;

using namespace platform;

std::vector<Cell> cellsOf(std::string_view text, uint8_t attribute) {
  std::vector<Cell> cells;
  for (char c : text) cells.push_back({static_cast<uint8_t>(c), attribute});
  return cells;
}

std::string cup(int row, int column) {
  return "\033[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// A display drawing into a pipe, and what has arrived there.
class TerminalOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(fds_, O_CLOEXEC | O_NONBLOCK), 0);
    display_ = std::make_unique<TerminalDisplay>(fds_[1], 10, 4);
  }
  void TearDown() override {
    display_.reset();
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  // Every byte written since the last call.
  std::string written() {
    std::string bytes;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fds_[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, got);
    return bytes;
  }

  int fds_[2] = {-1, -1};
  std::unique_ptr<TerminalDisplay> display_;
};

TEST_F(TerminalOutput, HidesTheCursorAtOnceAndHoldsChangesUntilFlush) {
  EXPECT_EQ(visible(written()), visible("\033[?25l"));
  Cell hi[] = {{'H', 0x17}, {'i', 0x17}};
  display_->writeCells(2, 3, hi);
  display_->beep();
  display_->setCursor(2, 5, 0x17);
  EXPECT_EQ(written(), "") << "written before flush";
  EXPECT_EQ(display_->cell(2, 4), (Cell{'i', 0x17}));
  display_->flush();
  // The cursor ends right after the text, in its colours: no further move.
  EXPECT_EQ(visible(written()), visible(cup(2, 3) + "\033[0;37;44mHi\a"));
  display_->flush();
  EXPECT_EQ(visible(written()), "") << "a flush with nothing new writes nothing";
  display_->setCursor(4, 1, 0x17);
  display_->flush();
  EXPECT_EQ(visible(written()), visible(cup(4, 1))) << "a cursor that moved is placed again";
}

TEST_F(TerminalOutput, UpdatesAreHeldForTheNextFlushAsTheSameBytes) {
  // The steps of a screen statement, taken in by updates and written by one
  // flush, must give the bytes that a flush after each step gives.
  auto steps = [](TerminalDisplay& display, bool flushEach) {
    Cell at[] = {{'P', 0x17}, {'g', 0x17}};
    display.setCursor(3, 5, 0x17);
    flushEach ? display.flush() : display.update();
    display.writeCells(3, 5, at);
    display.setCursor(3, 7, 0x17);
    flushEach ? display.flush() : display.update();
    display.scrollUp(1, 3, Cell{' ', 0x17});
    display.setCursor(3, 1, 0x17);
    display.flush();
  };
  written();
  steps(*display_, true);
  const std::string flushedEach = written();
  int other[2];
  ASSERT_EQ(::pipe2(other, O_CLOEXEC | O_NONBLOCK), 0);
  {
    TerminalDisplay held(other[1], 10, 4);
    char buffer[4096];
    (void)::read(other[0], buffer, sizeof buffer);  // the hidden cursor
    steps(held, false);
    ssize_t got = ::read(other[0], buffer, sizeof buffer);
    EXPECT_EQ(visible(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0)),
              visible(flushedEach));
    const std::vector<Cell> change = cellsOf("x", 0x17);
    held.writeCells(2, 1, change);
    held.update();
    EXPECT_EQ(::read(other[0], buffer, sizeof buffer), -1) << "an update wrote on its own";
  }
  ::close(other[0]);
  ::close(other[1]);
}

// At a pace whose interval never passes here, the first write goes and the
// statements after it wait in the cells, scrolls included; an urgent write
// and a signal's restore each show their last state.
TEST_F(TerminalOutput, AtThePaceStatementsWaitAndTheWriteShowsTheirLastState) {
  ScreenPace pace(int64_t{3600} * 1'000'000'000);
  display_->pacedBy(pace);
  written();
  const std::vector<Cell> first = cellsOf("one", 0x17);
  display_->writeCells(4, 1, first);
  display_->setCursor(4, 4, 0x17);
  display_->flush();
  EXPECT_EQ(visible(written()), visible(cup(4, 1) + "\033[0;37;44mone")) << "the first at once";
  for (const char* line : {"two", "three", "four"}) {
    display_->scrollUp(1, 4, Cell{' ', 0x17});
    const std::vector<Cell> cells = cellsOf(line, 0x17);
    display_->writeCells(4, 1, cells);
    display_->update();
    display_->flush();
    EXPECT_EQ(visible(written()), "") << line << ": written before its time";
    EXPECT_TRUE(pace.held());
  }
  {
    ScreenPace::Urgent now(pace);
    display_->flush();
  }
  EXPECT_FALSE(pace.held());
  // Every row the scrolls moved is drawn again, once, from its cells.
  const std::string shown = written();
  for (const char* line : {"two", "three", "four"}) {
    EXPECT_NE(shown.find(line), std::string::npos) << visible(shown);
  }
  EXPECT_EQ(shown.find("one"), shown.rfind("one")) << visible(shown);
  EXPECT_EQ(display_->cell(1, 1), (Cell{'o', 0x17}));
  EXPECT_EQ(display_->cell(4, 1), (Cell{'f', 0x17}));

  const std::vector<Cell> last = cellsOf("held", 0x17);
  display_->writeCells(2, 5, last);
  display_->flush();
  EXPECT_EQ(written(), "");
  display_->restore();
  EXPECT_NE(written().find("held"), std::string::npos) << "the restore dropped a held change";
}

TEST_F(TerminalOutput, EveryByteIsItsGlyphAndColoursChangeOnlyWhenTheyDiffer) {
  written();
  const uint8_t bytes[] = {27, 0, 7, 13, 10, 127, 200, 'a'};
  std::vector<Cell> cells;
  for (uint8_t b : bytes) cells.push_back({b, static_cast<uint8_t>(b == 'a' ? 0x1E : 7)});
  display_->writeCells(1, 1, cells);
  display_->setCursor(1, 9, 0x1E);
  display_->flush();
  std::string expected = cup(1, 1) + "\033[0;37;40m";
  for (uint8_t b : bytes) {
    if (b == 'a') expected += "\033[0;93;44m";
    rules::appendGlyphUtf8(expected, b);
  }
  std::string got = written();
  EXPECT_EQ(visible(got), visible(expected));
  for (unsigned char c : got.substr(expected.find("\033[0;37;40m") + 10)) {
    EXPECT_TRUE(c >= 32 || c == 033) << "raw control byte " << int{c};
  }
}

TEST_F(TerminalOutput, ScrollCostsOneRowAndLeavesTheRowsBelowAlone) {
  display_->fillRows(1, 4, {'.', 7});
  display_->writeCells(2, 1, cellsOf("second", 7));
  display_->flush();
  written();

  display_->writeCells(3, 1, cellsOf("third", 7));
  display_->scrollUp(1, 3, {' ', 0x17});
  display_->setCursor(3, 1, 0x17);
  display_->flush();
  // Pending cells first, then the region, one line feed at its foot, the
  // region reset to the whole screen with its bounds (the cursor goes home)
  // and the new row painted.
  std::string expected = cup(3, 1) + "third" + "\033[1;3r" + cup(3, 1) + "\n\033[1;4r" + cup(3, 1) +
                         "\033[0;37;44m" + std::string(10, ' ') + cup(3, 1);
  EXPECT_EQ(visible(written()), visible(expected));

  const std::pair<int, std::string> rows[] = {
      {1, "second...."}, {2, "third....."}, {3, "          "}, {4, ".........."}};
  for (const auto& [row, text] : rows) {
    SCOPED_TRACE(row);
    std::string got;
    for (int column = 1; column <= 10; ++column)
      got += static_cast<char>(display_->cell(row, column).character);
    EXPECT_EQ(got, text);
  }
  EXPECT_EQ(display_->cell(3, 1).attribute, 0x17);
  EXPECT_EQ(display_->cell(4, 1).attribute, 7);
}

// The error report's bytes reach the terminal past the display. Where its
// line ends (or a wrap) scroll the screen, the row brought in is painted in
// the report's colours and the cursor put back; nothing else is written.
TEST_F(TerminalOutput, RowsTheConsoleOutputScrollsInArePaintedInItsColours) {
  // The report's colours are in force already: blanks are enough.
  const std::string paintedLastRow = cup(4, 1) + std::string(10, ' ');
  struct Case {
    const char* name;
    bool follows;
    int row, column;
    std::string console;
    std::string expected;
    uint8_t lastRowStart;  // the character the terminal shows at (4, 1)
  };
  const Case cases[] = {
      {"report at the foot", true, 4, 3, "\r\nab\r\nc",
       paintedLastRow + cup(4, 1) + paintedLastRow + cup(4, 1), 'c'},
      {"line feed without return keeps the column", true, 4, 3, "\n", paintedLastRow + cup(4, 3),
       ' '},
      {"above the foot nothing scrolls", true, 2, 1, "\r\n\r\nx", "", 'x'},
      // The terminal wrapped and scrolled before it showed the z: the row
      // it brought in is painted with the z in it, the cursor after it.
      {"a wrap in the last row", true, 4, 9, "xyz",
       cup(4, 1) + "z" + std::string(9, ' ') + cup(4, 2), 'z'},
      {"the last column waits to wrap", true, 4, 9, "xy\r", "", '.'},
      {"console output that goes elsewhere", false, 4, 1, "\r\n\r\n", "", '.'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto display = std::make_unique<TerminalDisplay>(fds_[1], 10, 4);
    if (c.follows) display->followsStandardOutput();
    display->fillRows(1, 4, {'.', 0x17});
    display->setCursor(c.row, c.column, 0x17);
    display->flush();
    written();
    for (char byte : c.console) {
      display->flush();
      display->followConsoleOutput(static_cast<uint8_t>(byte));
    }
    EXPECT_EQ(visible(written()), visible(c.expected));
    EXPECT_EQ(display->cell(4, 1), (Cell{c.lastRowStart, 0x17})) << "the cells follow the terminal";
    display.reset();
    written();
  }
}

TEST_F(TerminalOutput, RunsAreJoinedAcrossSmallGapsAndMovedToAfterTheLastColumn) {
  display_->fillRows(1, 4, {'.', 7});
  display_->flush();
  written();
  display_->writeCells(1, 1, cellsOf("a", 7));
  display_->writeCells(1, 3, cellsOf("c", 7));   // one clean cell between: sent again
  display_->writeCells(1, 10, cellsOf("z", 7));  // far off: a cursor move
  display_->writeCells(2, 1, cellsOf("y", 7));   // after the last column the cursor is unknown
  display_->setCursor(2, 2, 7);
  display_->flush();
  EXPECT_EQ(visible(written()), visible(cup(1, 1) + "a.c" + cup(1, 10) + "z" + cup(2, 1) + "y"));
}

TEST_F(TerminalOutput, OutOfRangeCallsAreClippedNotFatal) {
  written();
  display_->writeCells(0, 1, cellsOf("x", 7));
  display_->writeCells(5, 1, cellsOf("x", 7));
  display_->writeCells(1, 11, cellsOf("x", 7));
  display_->writeCells(1, 8, cellsOf("wxyz", 7));  // three fit
  display_->fillRows(0, 99, {'-', 7});
  display_->scrollUp(3, 1, {' ', 7});
  display_->scrollUp(0, 99, {'+', 7});
  display_->setCursor(0, 99, 7);
  display_->flush();
  EXPECT_EQ(display_->cell(4, 10), (Cell{'+', 7}));
  EXPECT_EQ(display_->cell(1, 10), (Cell{'-', 7}));
  EXPECT_EQ(display_->cell(0, 1), Cell{});
  std::string got = written();
  EXPECT_EQ(got.substr(got.size() - cup(1, 10).size()), cup(1, 10)) << visible(got);
}

TEST_F(TerminalOutput, RestoreResetsColoursAndShowsTheCursorWhereItStands) {
  display_->setCursor(3, 7, 0x17);
  display_->flush();
  written();
  // Others may have written since the flush (the error report): the cursor
  // stays after their bytes, so the shell goes on below them.
  display_->restore();
  display_->restore();
  const std::string calm = "\033[0m\033[?25h";
  EXPECT_EQ(visible(written()), visible(calm + calm));
}

// The display a signal handler puts back, for the test below.
TerminalDisplay* interruptedDisplay = nullptr;
void restoreInterruptedDisplay(int) { interruptedDisplay->restore(); }

// A signal that lands inside an update finds the bytes prepared at the last
// flush: they cancel the sequence it broke off, reset the colours and the
// scroll region, put the cursor back where that flush left it and show it.
TEST(TerminalRestore, ASignalInsideAnUpdateSendsTheBytesPreparedForIt) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  // A pipe of one page, too small for the update below while nobody reads.
  const int capacity = ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  std::string arrived;
  auto drain = [&] {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) arrived.append(buffer, got);
  };

  auto display = std::make_unique<TerminalDisplay>(fds[1], 80, 25);
  display->setCursor(3, 7, 0x17);
  display->flush();
  drain();
  arrived.clear();
  // A screen of three-byte glyphs, the colour changing at every cell.
  for (int row = 1; row <= 25; ++row) {
    std::vector<Cell> cells;
    for (int column = 1; column <= 80; ++column)
      cells.push_back({0xDB, static_cast<uint8_t>(column % 2 == 0 ? 0x1E : 0x4F)});
    display->writeCells(row, 1, cells);
  }
  display->setCursor(25, 1, 0x4F);

  interruptedDisplay = display.get();
  struct sigaction handler {};
  struct sigaction previous {};
  handler.sa_handler = restoreInterruptedDisplay;
  sigemptyset(&handler.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &handler, &previous), 0);
  std::atomic<bool> updated{false};
  const pthread_t updating = pthread_self();
  std::thread signaller([&] {
    // Once the pipe is full the update is held inside its write.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int waiting = 0;
    while (::ioctl(fds[0], FIONREAD, &waiting) == 0 && waiting < capacity &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pthread_kill(updating, SIGUSR1);
    while (!updated) {
      drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  display->flush();
  updated = true;
  signaller.join();
  sigaction(SIGUSR1, &previous, nullptr);
  drain();  // room for the bytes of the end
  display.reset();
  drain();

  const std::string prepared = "\x18\033[0m\033[1;25r" + cup(3, 7) + "\033[?25h";
  const std::size_t at = arrived.find(prepared);
  ASSERT_NE(at, std::string::npos) << visible(arrived);
  EXPECT_GE(at, static_cast<std::size_t>(capacity)) << "the update was under way";
  ::close(fds[0]);
  ::close(fds[1]);
}

// The terminal settings, on a pseudo-terminal.
TEST(TerminalSettings, EchoLineEditingAndStopKeysOffForTheRunThenBack) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  ASSERT_NE(before.c_lflag & ECHO, 0u);
  {
    TerminalDisplay display(slave, 80, 25);
    termios during{};
    ASSERT_EQ(::tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u);
    EXPECT_NE(during.c_lflag & ISIG, 0u);
    EXPECT_NE(during.c_cc[VINTR], _POSIX_VDISABLE);  // Ctrl-C still ends the run
    EXPECT_EQ(during.c_cc[VSUSP], _POSIX_VDISABLE);
    EXPECT_EQ(during.c_cc[VQUIT], _POSIX_VDISABLE);
    display.restore();
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VSUSP], before.c_cc[VSUSP]);
  }
  ::close(slave);
  ::close(master);
}

}  // namespace
}  // namespace srcpage::posix
