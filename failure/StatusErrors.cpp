// The table from a failed platform status to the error raised.
#include "failure/StatusErrors.h"

#include <utility>

#include "failure/RunError.h"

namespace srcpage::failure {

namespace {

using namespace platform;
namespace code = errorCode;

// A report is a device error only when it says it is not a disk error and
// bit 7 of the low byte of the failing driver's attribute word is clear.
constexpr uint16_t blockDeviceBit = 0x0080;

bool isDeviceError(const CriticalError& fault) {
  return !fault.diskError && (fault.driverAttribute & blockDeviceBit) == 0;
}

}  // namespace

bool sharingOrLockViolation() {
  if (os().version().major < 3) return false;
  uint16_t extended = os().extendedError();
  return extended == dosError::sharingViolation || extended == dosError::lockViolation;
}

uint16_t errorForCriticalError(const CriticalError& fault) {
  if (sharingOrLockViolation()) return code::permissionDenied;
  switch (fault.code) {
    case criticalCode::writeProtected:
      // Buffers that could not be written are flushed so they are not retried later.
      os().diskReset();
      return code::permissionDenied;
    case criticalCode::unknownUnit:
      return code::deviceUnavailable;
    case criticalCode::outOfPaper:
      return code::outOfPaper;
    case criticalCode::writeFault:
      return code::deviceFault;
    case criticalCode::notReady:
      return isDeviceError(fault) ? code::deviceTimeout : code::diskNotReady;
    case criticalCode::unknownMedium:
      if (!isDeviceError(fault)) return code::diskMediaError;
      break;
    default:
      break;
  }
  return code::deviceIoError;
}

void raiseForFailure(Status status, uint16_t refusalError) {
  raise(status.critical() ? errorForCriticalError(status.fault) : refusalError);
}

void raiseForFailure(Status status, uint16_t refusalError, Cause cause) {
  cause.hostErrno = status.hostErrno;
  raise(status.critical() ? errorForCriticalError(status.fault) : refusalError, std::move(cause));
}

}  // namespace srcpage::failure
