// How a failed platform status becomes an error code and a RunError.
#pragma once

#include <cstdint>

#include "failure/Cause.h"
#include "platform/Platform.h"

namespace srcpage::failure {

/// Version 3 and later: the extended error of the last failure is a sharing
/// or lock violation.
bool sharingOrLockViolation();

/// The error for a critical error (a hardware fault reported during a call),
/// by the first matching row of the device-failure table.
uint16_t errorForCriticalError(const platform::CriticalError& fault);

/// Raises the RunError for a failed call: critical errors by the table above,
/// refusals as refusalError.
[[noreturn, gnu::cold]] void raiseForFailure(platform::Status status, uint16_t refusalError);
/// The same with what failed; the status's errno is the cause's.
[[noreturn, gnu::cold]] void raiseForFailure(platform::Status status, uint16_t refusalError,
                                             Cause cause);

}  // namespace srcpage::failure
