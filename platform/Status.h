// The outcome of a service call: success, a refusal with its DOS error code,
// or a critical error (a hardware fault), with the host's errno alongside.
#pragma once

#include <cstdint>

namespace srcpage::platform {

/// DOS error codes that callers tell apart; any other refusal carries its own.
namespace dosError {
inline constexpr uint16_t invalidFunction = 1;
inline constexpr uint16_t fileNotFound = 2;
inline constexpr uint16_t pathNotFound = 3;
inline constexpr uint16_t tooManyOpenFiles = 4;
inline constexpr uint16_t accessDenied = 5;
inline constexpr uint16_t invalidHandle = 6;
inline constexpr uint16_t invalidDrive = 15;
inline constexpr uint16_t sharingViolation = 32;
inline constexpr uint16_t lockViolation = 33;
}  // namespace dosError

/// Codes of a critical-error report (the low byte the callback receives).
namespace criticalCode {
inline constexpr uint8_t writeProtected = 0;
inline constexpr uint8_t unknownUnit = 1;
inline constexpr uint8_t notReady = 2;
inline constexpr uint8_t unknownMedium = 7;
inline constexpr uint8_t outOfPaper = 9;
inline constexpr uint8_t writeFault = 10;
inline constexpr uint8_t readFault = 11;
inline constexpr uint8_t generalFailure = 12;
}  // namespace criticalCode

/// A hardware fault, as the critical-error callback reports it. The call that
/// met it is abandoned.
struct CriticalError {
  bool diskError = false;        // the report's own disk/non-disk mark
  uint8_t code = 0;              // one of criticalCode
  uint16_t driverAttribute = 0;  // attribute word of the failing driver
};

/// The errno travels along so that a test failure or a debugger shows what
/// the host really said. Never dropped unread: a caller that has no use for
/// a failure says so with a cast to void.
struct [[nodiscard]] Status {
  enum class Kind : uint8_t { ok, refused, critical };
  Kind kind = Kind::ok;
  uint16_t dosError = 0;  // when refused
  CriticalError fault{};  // when critical
  int hostErrno = 0;

  static Status success() { return {}; }
  static Status refusal(uint16_t code, int hostErrno = 0) {
    return {Kind::refused, code, {}, hostErrno};
  }
  static Status criticalError(CriticalError f, int hostErrno = 0) {
    return {Kind::critical, 0, f, hostErrno};
  }
  bool ok() const { return kind == Kind::ok; }
  bool critical() const { return kind == Kind::critical; }
};

}  // namespace srcpage::platform
