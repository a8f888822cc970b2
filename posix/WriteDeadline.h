// How long a write or a terminal-settings call may wait once the run is ending.
#pragma once

namespace srcpage::posix {

/// The wait allowed to each step of the end (a buffer's write-out, the
/// terminal's restore) once an ending signal came.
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

}  // namespace srcpage::posix
