// The source files: opened by their DOS path; a regular file read in the
// large blocks its reader asks for, a device or a FIFO as it delivers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "posix/HostErrors.h"
#include "posix/HostPath.h"
#include "posix/PosixPlatform.h"
#include "posix/ServiceEntry.h"

namespace srcpage::posix {

using namespace platform;

Status PosixPlatform::openSource(std::string_view dosPath, std::string_view typedPath,
                                 Handle& handle) {
  enterService();
  std::string hostPath;
  Status found = findHostPath(dosPath, typedPath, hostPath);
  if (!found.ok()) return failed(found);
  return openFound(hostPath, handle);
}

Status PosixPlatform::openFound(const std::string& hostPath, Handle& handle) {
  // The printer's own file is refused even where it cannot be read.
  struct stat info {};
  if (stat(hostPath.c_str(), &info) == 0 && isPrinterFile(info)) return printerFileAsSource();

  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failed(failure(Service::file, errno, Medium::disk));
  if (fstat(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    return failed(failure(Service::file, error, Medium::disk));
  }
  // DOS does not open a directory.
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return failed(Status::refusal(dosError::accessDenied, EISDIR));
  }
  if (isPrinterFile(info)) {
    ::close(fd);
    return printerFileAsSource();
  }
  // Another file: an existing printer file may now lose its old bytes.
  if (printerFile_.held) {
    Status committed = commitPrinterFile();
    if (!committed.ok()) {
      ::close(fd);
      return failed(committed);
    }
  }
  HandleState state;
  state.characterDevice = S_ISCHR(info.st_mode);
  state.regularFile = S_ISREG(info.st_mode);
  try {
    handles_[fd] = state;
  } catch (const std::bad_alloc&) {
    ::close(fd);  // the program reports the memory it lacks
    throw;
  }
  handle = fd;
  return Status::success();
}

// Standard input may be the printer's file too (srcpage KYBD: < LPT1's
// file): known now, before the run's end could commit the file.
Status PosixPlatform::openKeyboard() {
  enterService();
  if (!printerFile_.held) return Status::success();
  return readingOtherThanPrinter(stdinHandle);
}

Status PosixPlatform::read(Handle handle, std::span<uint8_t> buffer, std::size_t& got) {
  got = 0;
  enterService();
  // Every source is known when it opens; this is for a handle opened some
  // other way.
  if (printerFile_.held) {
    Status known = readingOtherThanPrinter(handle);
    if (!known.ok()) return known;
  }
  HandleState* state = find(handle);
  const Medium medium = state != nullptr && state->characterDevice ? Medium::device : Medium::disk;
  if (state != nullptr && state->regularFile) {
    // A regular file's blocks come fast: the screen goes when it is due.
    writeHeldScreenWhenDue();
  } else {
    // A device or a FIFO may keep the read waiting: the screen goes first.
    writeHeldScreen();
  }
  for (;;) {
    ssize_t n = ::read(handle, buffer.data(), buffer.size());
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return Status::success();
    }
    if (errno != EINTR) return failed(failure(Service::file, errno, medium));
    // A divide trap sent while the read waited is taken before it waits again.
    enterService();
  }
}

bool PosixPlatform::readsRegularFile(Handle handle) {
  HandleState* state = find(handle);
  return state != nullptr && state->regularFile;
}

bool PosixPlatform::isSourceFile(std::string_view dosPath, std::string_view typedPath) {
  std::string hostPath;
  struct stat info {};
  return findHostPath(dosPath, typedPath, hostPath).ok() && stat(hostPath.c_str(), &info) == 0 &&
         S_ISREG(info.st_mode);
}

}  // namespace srcpage::posix
