// How a host errno becomes what a DOS service call reports: a refusal with a
// DOS error code, or a critical-error report. One table serves every call of
// the POSIX platform; the errno always travels along in the platform::Status.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace srcpage::posix {

/// The kind of service that failed. Files (and devices read as sources) are
/// opened, read and closed; the printer and other output handles are written.
enum class Service : uint8_t { file, write };

/// What the failing handle stands on: a disk (a regular file or directory) or
/// a character device. Decides the disk mark of a critical report.
enum class Medium : uint8_t { disk, device };

/// The driver attribute word of a character device (bit 15), and of a block
/// device (0), as carried in a critical report.
inline constexpr uint16_t characterDriverAttribute = 0x8000;

/// The outcome of one failed host call.
///
/// File services (open, read, close of a source):
///   ENOENT                        refused 2  (file not found)
///   ENOTDIR, ENAMETOOLONG, ELOOP  refused 3  (path not found)
///   EACCES, EPERM, EISDIR, EROFS  refused 5  (access denied)
///   EMFILE, ENFILE                refused 4  (too many open files)
///   EBADF                         refused 6  (invalid handle)
///   ENOMEDIUM                     critical 2 (not ready)
///   EMEDIUMTYPE                   critical 7 (unknown medium)
///   EIO                           critical 11 (read fault)
///   anything else                 critical 12 (general failure)
/// Writes (the printer):
///   ENOSPC, EDQUOT                critical 9  (out of paper)
///   EIO, EPIPE                    critical 10 (write fault)
///   EAGAIN, EBUSY, ETIMEDOUT      critical 2  (not ready)
///   EROFS                         critical 0  (write-protected)
///   ENODEV, ENXIO                 critical 1  (unit not recognised)
///   EBADF                         refused 6  (invalid handle)
///   anything else                 critical 12 (general failure)
/// Critical reports carry the disk mark for Medium::disk and a character
/// driver's attribute for Medium::device. The callers' fault table turns an
/// unlisted critical code into "Device I/O error", and a refused read or
/// close of a disk file into "Path/File access error".
platform::Status failure(Service service, int hostErrno, Medium medium);

/// A failure that is always a refusal: opening the printer or a serial port
/// (the device is then unavailable) and asking for the current directory.
/// The code is the file service's refusal code where it has one, else 31
/// (general failure).
platform::Status refusalFor(int hostErrno);

/// The DOS extended error code a failed call leaves behind: the refusal's
/// code, or 19 + the critical code (as DOS reports a critical error).
uint16_t extendedErrorOf(const platform::Status& status);

}  // namespace srcpage::posix
