// How long a write or a terminal-settings call may wait once the run is ending,
// and a step bounded alike outside the end (a stop's hand-back of the terminal).
#pragma once

#include <signal.h>

namespace srcpage::posix {

/// The wait allowed to each step of the end (a buffer's write-out, the
/// terminal's restore) once an ending signal came, and to a BoundedStep.
inline constexpr int endingStepMilliseconds = 200;

/// Async-signal-safe: from now on the run is ending; every step that
/// startEndingStep() begins may wait endingStepMilliseconds at most.
void beginEnding();
bool ending();

/// Async-signal-safe: while ending, gives the next step its own wait, a
/// timer breaking off any call that waits past it (also one entered just
/// after the check). Nothing while the run is not ending.
void startEndingStep();

/// Async-signal-safe: the wait of the step under way is over; a write or a
/// settings call gives up instead of trying again.
bool deadlinePassed();

/// Async-signal-safe: while one lives outside the end (a stop's hand-back
/// of the terminal), its calls may wait endingStepMilliseconds at most, as
/// a step of the end does; the timer, SIGALRM's handling and its blocking go
/// back as they were when it goes. Nothing while the run is ending: the end's
/// own steps hold then.
class BoundedStep {
 public:
  BoundedStep();
  ~BoundedStep();
  BoundedStep(const BoundedStep&) = delete;
  BoundedStep& operator=(const BoundedStep&) = delete;

 private:
  bool armed_ = false;
  struct sigaction previous_ {};
  sigset_t previousMask_{};
};

}  // namespace srcpage::posix
