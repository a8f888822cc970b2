// The one way anything fails: a RunError carrying a 16-bit error code.
// Raising one never returns; the run's end (runtime/) reports it.
#pragma once

#include <cstdint>
#include <source_location>

#include "failure/Cause.h"

namespace srcpage::failure {

/// Numbered errors raised by the operations.
namespace errorCode {
inline constexpr uint16_t illegalFunctionCall = 5;
inline constexpr uint16_t overflow = 6;
inline constexpr uint16_t outOfMemory = 7;
inline constexpr uint16_t divisionByZero = 11;
inline constexpr uint16_t outOfStringSpace = 14;
inline constexpr uint16_t stringFormulaTooComplex = 16;
inline constexpr uint16_t deviceTimeout = 24;
inline constexpr uint16_t deviceFault = 25;
inline constexpr uint16_t outOfPaper = 27;
inline constexpr uint16_t badFileNameOrNumber = 52;
inline constexpr uint16_t fileNotFound = 53;
inline constexpr uint16_t badFileMode = 54;
inline constexpr uint16_t fileAlreadyOpen = 55;
inline constexpr uint16_t deviceIoError = 57;
inline constexpr uint16_t inputPastEndOfFile = 62;
inline constexpr uint16_t badFileName = 64;
inline constexpr uint16_t tooManyFiles = 67;
inline constexpr uint16_t deviceUnavailable = 68;
inline constexpr uint16_t permissionDenied = 70;
inline constexpr uint16_t diskNotReady = 71;
inline constexpr uint16_t diskMediaError = 72;
inline constexpr uint16_t pathFileAccessError = 75;
inline constexpr uint16_t pathNotFound = 76;
/// The text of any numbered error without one of its own.
inline constexpr uint16_t unprintableError = 255;
inline constexpr uint16_t stringSpaceCorrupt = 0x9000;
inline constexpr uint16_t outOfStackSpace = 0x9007;
inline constexpr uint16_t requiresDos210 = 0x9800;
inline constexpr uint16_t initializationError = 0x9801;
inline constexpr uint16_t startupOutOfMemory = 0x9802;
inline constexpr uint16_t memoryArenaError = 0x9803;
inline constexpr uint16_t farHeapCorrupt = 0x9804;
}  // namespace errorCode

/// Thrown by raise(); caught only by the run's end.
struct RunError {
  uint16_t code;
  /// Where the listing called the operation that failed.
  std::source_location callSite;
  /// What failed, as the raising layer gave it to the raise.
  Cause cause = {};
};

namespace detail {
inline std::source_location lastSite;
}

/// The call site of the operation in progress: every operation the listing
/// calls records it on entry, so a failure deep below still names the
/// listing's call. A usual way that can neither fail, nor call the platform,
/// nor allocate records nothing; the other ways record the site first.
inline void noteCallSite(std::source_location site) { detail::lastSite = site; }
inline std::source_location lastCallSite() { return detail::lastSite; }

[[noreturn]] void raise(uint16_t code);
/// The same with what failed, as the raising layer knows it.
[[noreturn]] void raise(uint16_t code, Cause cause);

}  // namespace srcpage::failure
