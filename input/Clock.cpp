// The date and the time of day as the listing prints them.
#include "input/Clock.h"

#include "failure/RunError.h"
#include "platform/Platform.h"

namespace srcpage::input {

namespace {

// Tens digit first, a leading zero below 10.
char* putTwoDigits(char* at, int value) {
  *at++ = static_cast<char>('0' + value / 10 % 10);
  *at++ = static_cast<char>('0' + value % 10);
  return at;
}

// Three fields of two digits with a separator between them, and as many
// digits after the last as given.
std::string threeFields(int first, char separator, int second, int third, int moreOfThird = -1) {
  char text[10];
  char* at = putTwoDigits(text, first);
  *at++ = separator;
  at = putTwoDigits(at, second);
  *at++ = separator;
  at = putTwoDigits(at, third);
  if (moreOfThird >= 0) at = putTwoDigits(at, moreOfThird);
  return std::string(text, at);
}

}  // namespace

const std::string& dateText(std::source_location site) {
  failure::noteCallSite(site);
  // Asked for every page, the same all day: the text is made again only
  // when the clock gives another date.
  static platform::Date madeFor;
  static std::string text;
  const platform::Date date = platform::os().date();
  if (text.empty() || date.day != madeFor.day || date.month != madeFor.month ||
      date.year != madeFor.year) {
    text = threeFields(date.month, '-', date.day, date.year / 100, date.year % 100);
    madeFor = date;
  }
  return text;
}

std::string timeText(std::source_location site) {
  failure::noteCallSite(site);
  platform::TimeOfDay t = platform::os().time();
  // Rounding to the nearest second, except in the day's last half second:
  // carrying there would read 24:00:00, an hour that does not exist.
  const bool lastSecondOfDay = t.hour == 23 && t.minute == 59 && t.second == 59;
  if (t.hundredths >= 50 && !lastSecondOfDay) {
    if (++t.second == 60) {
      t.second = 0;
      if (++t.minute == 60) {
        t.minute = 0;
        ++t.hour;
      }
    }
  }
  return threeFields(t.hour, ':', t.minute, t.second);
}

}  // namespace srcpage::input
