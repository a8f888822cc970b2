// The program's life: start-up, the one run of the listing, and the end,
// normal or by the error report. Nothing here returns.
#pragma once

#include <functional>

namespace srcpage::runtime {

/// Runs the listing inside the program's start-up and end, on the platform
/// set with platform::setPlatform(). Ends the process through
/// os().exitProcess: 0 after a normal end, 1 after an error report, 255 after
/// an early start-up failure.
[[noreturn]] void runProgram();

/// The same frame around any body in place of the listing.
[[noreturn]] void runProgram(const std::function<void()>& listing);

}  // namespace srcpage::runtime
