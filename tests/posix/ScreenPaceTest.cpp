// The screen's pace on a clock the test sets: when a held change becomes due
// and when a write may go, whatever the machine's load.
#include <gtest/gtest.h>

#include <cstdint>

#include "posix/ScreenPace.h"

namespace srcpage::posix {
namespace {

constexpr int64_t millisecond = 1'000'000;
int64_t fakeNow = 0;
int64_t fakeClock() { return fakeNow; }

TEST(ScreenPaceClock, AHeldChangeIsDueFortyMillisecondsAfterTheLastWrite) {
  fakeNow = 1000 * millisecond;
  ScreenPace pace(ScreenPace::defaultIntervalNanoseconds, fakeClock);
  EXPECT_TRUE(pace.mayWrite()) << "the first write waits for nothing";
  EXPECT_FALSE(pace.held());

  fakeNow += 10 * millisecond;
  EXPECT_FALSE(pace.mayWrite());
  EXPECT_TRUE(pace.held());
  // The interval counts from the write, not from the change.
  fakeNow += 29 * millisecond;
  EXPECT_FALSE(pace.due());
  fakeNow += 1 * millisecond;
  EXPECT_TRUE(pace.due());
  EXPECT_TRUE(pace.mayWrite());
  EXPECT_FALSE(pace.held());
  EXPECT_FALSE(pace.due()) << "nothing held, nothing due";

  // Urgent writes go at once and restart the interval.
  fakeNow += 1 * millisecond;
  {
    ScreenPace::Urgent now(pace);
    EXPECT_TRUE(pace.mayWrite());
  }
  fakeNow += 39 * millisecond;
  EXPECT_FALSE(pace.mayWrite());
  fakeNow += 1 * millisecond;
  EXPECT_TRUE(pace.mayWrite());
}

}  // namespace
}  // namespace srcpage::posix
