// The one table from a host errno to a DOS refusal or a critical-error report.
#include "posix/HostErrors.h"

#include <cerrno>

namespace srcpage::posix {

using namespace platform;

namespace {

// One outcome: refused with a DOS code, or a critical report with its code.
struct Outcome {
  bool critical;
  uint8_t code;
};

constexpr Outcome refused(uint8_t code) { return {false, code}; }
constexpr Outcome criticalReport(uint8_t code) { return {true, code}; }

// Any errno without a row, for either service: a general failure, which the
// fault table turns into "Device I/O error".
constexpr Outcome fallback = criticalReport(criticalCode::generalFailure);
// Marks an empty column in the table, so no real DOS or critical code may have this value.
constexpr uint8_t noRow = 0xFF;

struct Row {
  int hostErrno;
  Outcome file;   // code noRow: the fallback
  Outcome write;  // likewise
};

// Its critical flag is never acted on: outcomeFor tests the code first and returns the fallback
// instead.
constexpr Outcome none{false, noRow};

// clang-format off
constexpr Row table[] = {
    // errno          file service                                 write
    {ENOENT,       refused(dosError::fileNotFound),               none},
    {ENOTDIR,      refused(dosError::pathNotFound),               none},
    {ENAMETOOLONG, refused(dosError::pathNotFound),               none},
    {ELOOP,        refused(dosError::pathNotFound),               none},
    {EACCES,       refused(dosError::accessDenied),               none},
    {EPERM,        refused(dosError::accessDenied),               none},
    {EISDIR,       refused(dosError::accessDenied),               none},
    {EROFS,        refused(dosError::accessDenied),               criticalReport(criticalCode::writeProtected)},
    {EMFILE,       refused(dosError::tooManyOpenFiles),           none},
    {ENFILE,       refused(dosError::tooManyOpenFiles),           none},
    {EBADF,        refused(dosError::invalidHandle),              refused(dosError::invalidHandle)},
    {ENOMEDIUM,    criticalReport(criticalCode::notReady),        none},
    {EMEDIUMTYPE,  criticalReport(criticalCode::unknownMedium),   none},
    {EIO,          criticalReport(criticalCode::readFault),       criticalReport(criticalCode::writeFault)},
    {EPIPE,        none,                                          criticalReport(criticalCode::writeFault)},
    {ENOSPC,       none,                                          criticalReport(criticalCode::outOfPaper)},
    {EDQUOT,       none,                                          criticalReport(criticalCode::outOfPaper)},
    {EAGAIN,       none,                                          criticalReport(criticalCode::notReady)},
    {EBUSY,        none,                                          criticalReport(criticalCode::notReady)},
    {ETIMEDOUT,    none,                                          criticalReport(criticalCode::notReady)},
    {ENODEV,       none,                                          criticalReport(criticalCode::unknownUnit)},
    {ENXIO,        none,                                          criticalReport(criticalCode::unknownUnit)},
};
// clang-format on

Outcome outcomeFor(Service service, int hostErrno) {
  // The first row with the errno decides, so a second row for it would have no effect. A matching
  // row whose column is none ends the search too: ENOENT from a write gives the fallback, though
  // for the file service it is fileNotFound.
  for (const Row& row : table) {
    if (row.hostErrno != hostErrno) continue;
    Outcome outcome = service == Service::file ? row.file : row.write;
    if (outcome.code != noRow) return outcome;
    break;
  }
  return fallback;
}

constexpr uint16_t criticalExtendedBase = 19;

}  // namespace

// The medium matters only for a critical report: it sets the disk flag and the driver attribute,
// which is 0 for a disk. A refusal is the same for either medium. Both kinds of status carry the
// host errno along.
Status failure(Service service, int hostErrno, Medium medium) {
  Outcome outcome = outcomeFor(service, hostErrno);
  if (!outcome.critical) return Status::refusal(outcome.code, hostErrno);
  CriticalError fault;
  fault.code = outcome.code;
  fault.diskError = medium == Medium::disk;
  fault.driverAttribute = medium == Medium::disk ? 0 : characterDriverAttribute;
  return Status::criticalError(fault, hostErrno);
}

// For a caller that needs a refusal whatever the errno is. It reads the file column, even for an
// errno that came from a write.
Status refusalFor(int hostErrno) {
  Outcome outcome = outcomeFor(Service::file, hostErrno);
  // The critical outcome's own code is dropped here: EIO, a readFault in the table, and ENOSPC,
  // which has no file entry, both become 19 plus generalFailure.
  uint16_t code =
      outcome.critical ? criticalExtendedBase + criticalCode::generalFailure : outcome.code;
  return Status::refusal(code, hostErrno);
}

// Folds a status into one number: a refusal's DOS code as it is, a critical code moved up by 19,
// so that critical code 0 becomes 19 and cannot be taken for success.
uint16_t extendedErrorOf(const Status& status) {
  switch (status.kind) {
    case Status::Kind::ok:
      return 0;
    case Status::Kind::refused:
      return status.dosError;
    case Status::Kind::critical:
      // The sum is computed as an int, hence the cast back to 16 bits.
      return static_cast<uint16_t>(criticalExtendedBase + status.fault.code);
  }
  // Reached only if kind holds none of the three values. The switch has no default, so a compiler
  // can warn when a new kind is not handled.
  return 0;
}

}  // namespace srcpage::posix
