// The source files: opened by their DOS path, read through their read-ahead.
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
  try {
    if (S_ISREG(info.st_mode)) readAheads_.try_emplace(fd);
  } catch (const std::bad_alloc&) {
    ::close(fd);  // the program reports the memory it lacks
    throw;
  }
  HandleState state;
  state.characterDevice = S_ISCHR(info.st_mode);
  handles_[fd] = state;
  if (lastReadAhead_.first == fd) lastReadAhead_ = {-1, nullptr};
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
  // A listing reads one file block after block: its read-ahead is kept at hand.
  if (handle != lastReadAhead_.first) {
    auto ahead = readAheads_.find(handle);
    lastReadAhead_ = {handle, ahead == readAheads_.end() ? nullptr : &ahead->second};
  }
  if (ReadAhead* ahead = lastReadAhead_.second) {
    // A file's blocks come fast; the pace's clock is read every few of them.
    constexpr int readsPerDeadlineCheck = 16;
    if (pace_.held() && --readsBeforeDeadline_ <= 0) {
      readsBeforeDeadline_ = readsPerDeadlineCheck;
      writeHeldScreenWhenDue();
    }
    const int error = ahead->read(handle, buffer, got);
    if (error != 0) return failed(failure(Service::file, error, Medium::disk));
    return Status::success();
  }
  HandleState* state = find(handle);
  Medium medium = state != nullptr && state->characterDevice ? Medium::device : Medium::disk;
  // A device or a FIFO may keep the read waiting: the screen goes first.
  writeHeldScreen();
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

bool PosixPlatform::isSourceFile(std::string_view dosPath, std::string_view typedPath) {
  std::string hostPath;
  struct stat info {};
  return findHostPath(dosPath, typedPath, hostPath).ok() && stat(hostPath.c_str(), &info) == 0 &&
         S_ISREG(info.st_mode);
}

}  // namespace srcpage::posix
