// The screen's pace: its new state written at most every 40 ms, and at once before anything that
// waits.
#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>

namespace srcpage::posix {

/// One pace for everything that shows the screen (the terminal, a standard
/// output that is no file): a write goes when the interval has passed since
/// the last one, or when it is urgent; otherwise the change is held and the
/// platform writes it at its next check or before it waits. The clock is read
/// only where a write is in question or something is held.
class ScreenPace {
 public:
  static constexpr int64_t defaultIntervalNanoseconds = 40'000'000;

  /// The monotonic clock in nanoseconds; a test gives one of its own.
  using Clock = int64_t (*)();
  static int64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
  }

  explicit ScreenPace(int64_t intervalNanoseconds = defaultIntervalNanoseconds,
                      Clock clock = monotonicNow)
      : interval_(intervalNanoseconds), clock_(clock) {}

  /// Whether a screen write may go now. When it may, it is taken as made:
  /// the interval counts from here, and nothing is held any more.
  bool mayWrite() {
    const int64_t now = clock_();
    if (urgent_ == 0 && now - lastWrite_ < interval_) {
      held_.store(true, std::memory_order_relaxed);
      return false;
    }
    lastWrite_ = now;
    held_.store(false, std::memory_order_relaxed);
    return true;
  }
  /// A change waits for the next write.
  void hold() { held_.store(true, std::memory_order_relaxed); }
  bool held() const { return held_.load(std::memory_order_relaxed); }
  /// Something is held and its interval has passed: time to write it.
  bool due() const { return held() && clock_() - lastWrite_ >= interval_; }

  /// While one lives, every screen write goes at once.
  class Urgent {
   public:
    explicit Urgent(ScreenPace& pace) : pace_(pace) { ++pace_.urgent_; }
    ~Urgent() { --pace_.urgent_; }
    Urgent(const Urgent&) = delete;
    Urgent& operator=(const Urgent&) = delete;

   private:
    ScreenPace& pace_;
  };

 private:
  int64_t interval_;
  Clock clock_;
  // The first write goes at once: the clock has run longer than the interval.
  int64_t lastWrite_ = INT64_MIN / 2;
  int urgent_ = 0;
  std::atomic<bool> held_{false};  // read by signal handlers too
};

}  // namespace srcpage::posix
