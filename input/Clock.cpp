#include "input/Clock.h"

#include "platform/Platform.h"
#include "runtime/RunError.h"

namespace srcpage::input {

namespace {

// Tens digit first, a leading zero below 10.
void appendTwoDigits(std::string& text, int value) {
  text += static_cast<char>('0' + value / 10 % 10);
  text += static_cast<char>('0' + value % 10);
}

}  // namespace

std::string dateText(std::source_location site) {
  runtime::noteCallSite(site);
  const platform::Date date = platform::os().date();
  std::string text;
  appendTwoDigits(text, date.month);
  text += '-';
  appendTwoDigits(text, date.day);
  text += '-';
  appendTwoDigits(text, date.year / 100);
  appendTwoDigits(text, date.year);
  return text;
}

std::string timeText(std::source_location site) {
  runtime::noteCallSite(site);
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
  std::string text;
  appendTwoDigits(text, t.hour);
  text += ':';
  appendTwoDigits(text, t.minute);
  text += ':';
  appendTwoDigits(text, t.second);
  return text;
}

}  // namespace srcpage::input
