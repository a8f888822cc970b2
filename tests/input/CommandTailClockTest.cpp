/*
 * Sets the fake's command tail, date or time, then checks the text that commandTail, dateText and
 * timeText make of it. These calls take no arguments, so each case must set the fake first. Two
 * tails also go on to open, which must refuse them.
 */
#include <string>

#include "InputFixture.h"
#include "input/Clock.h"
#include "input/CommandTail.h"

namespace srcpage::input {
namespace {

using CommandTailTest = InputTest;

// A carriage return or NUL ends the tail, while trailing blanks stay in it.
TEST_F(CommandTailTest, SkipsLeadingBlanksAndUpperCasesLettersOnly) {
  struct Case {
    std::string stored;
    std::string tail;
  };
  const Case cases[] = {
      {"", ""},
      {"    ", ""},
      {"  source.bas  ", "SOURCE.BAS  "},
      {" a:\\dir\\f.txt", "A:\\DIR\\F.TXT"},
      {"\tfile", "\tFILE"},                  // a tab is not a blank
      {" two words", "TWO WORDS"},           // inner blanks stay
      {"az{`@[\x80\xe9", "AZ{`@[\x80\xe9"},  // only a to z change
      {" name\rjunk", "NAME"},
      {std::string(" name\0junk", 10), "NAME"},
      {" \r", ""},
  };
  for (const auto& c : cases) {
    // Printed escaped, since some tails hold control bytes.
    SCOPED_TRACE(testing::PrintToString(c.stored));
    fake.storedCommandTail = c.stored;
    EXPECT_EQ(commandTail(), c.tail);
  }
}

// Three blanks are skipped to an empty name, but a tab survives into the name, so the two fail
// with different codes.
TEST_F(CommandTailTest, EmptyOrTabbedNamesAreRefusedByTheOpen) {
  fake.storedCommandTail = "   ";
  EXPECT_EQ(errorOf([] { open(commandTail()); }), failure::errorCode::badFileNameOrNumber);
  fake.storedCommandTail = "\tfile.txt";
  EXPECT_EQ(errorOf([] { open(commandTail()); }), failure::errorCode::badFileName);
}

using ClockTest = InputTest;

TEST_F(ClockTest, DateTextIsMonthDayYear) {
  struct Case {
    platform::Date date;
    std::string text;
  };
  // Dates are given as year, month, day; month and day are padded to two digits.
  const Case cases[] = {
      {{2000, 1, 5}, "01-05-2000"},
      {{1999, 12, 31}, "12-31-1999"},
      {{1980, 10, 9}, "10-09-1980"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    fake.today = c.date;
    EXPECT_EQ(dateText(), c.text);
  }
}

TEST_F(ClockTest, TimeTextRoundsTheHundredthsWithoutPassingMidnight) {
  struct Case {
    platform::TimeOfDay time;
    std::string text;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, "00:00:00"},     {{9, 5, 3, 49}, "09:05:03"},
      {{9, 5, 3, 50}, "09:05:04"},    {{9, 5, 59, 50}, "09:06:00"},
      {{9, 59, 59, 50}, "10:00:00"},  {{14, 5, 9, 99}, "14:05:10"},
      {{23, 59, 58, 50}, "23:59:59"}, {{23, 59, 59, 49}, "23:59:59"},
      {{23, 59, 59, 50}, "23:59:59"},  // never 24:00:00
      {{23, 59, 59, 99}, "23:59:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    fake.now = c.time;
    EXPECT_EQ(timeText(), c.text);
  }
}

}  // namespace
}  // namespace srcpage::input
