// The printer's file: its path opened; a regular file held, committed or released; LPABORT.
#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>

#include "posix/EndOfRun.h"
#include "posix/HostErrors.h"
#include "posix/PosixPlatform.h"
#include "posix/WriteOut.h"

namespace srcpage::posix {

using namespace platform;

namespace {

constexpr const char* printerVariable = "SRCPAGE_LPT1";
constexpr unsigned parallelPortMajor = 6;

std::optional<int> descriptorNamed(std::string_view path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (std::string_view prefix :
       {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
    if (!path.starts_with(prefix)) continue;
    std::string_view digits = path.substr(prefix.size());
    int fd = -1;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty()) return fd;
  }
  return std::nullopt;
}

bool isParallelPort(const struct stat& info) {
  return S_ISCHR(info.st_mode) && major(info.st_rdev) == parallelPortMajor;
}

}  // namespace

Status PosixPlatform::readingOtherThanPrinter(Handle handle) {
  struct stat info {};
  if (fstat(handle, &info) == 0 && isPrinterFile(info)) return refuseReadingPrinter();
  return failed(commitPrinterFile());
}

bool PosixPlatform::isPrinterFile(const struct stat& info) const {
  return printerFile_.fd >= 0 && !printerFile_.released && S_ISREG(info.st_mode) &&
         info.st_dev == printerFile_.device && info.st_ino == printerFile_.inode;
}

// A printer file this run made did not exist before it: no source was
// found, and the printer keeps its stream. Any other is refused.
Status PosixPlatform::printerFileAsSource() {
  if (printerFile_.created) return failed(Status::refusal(dosError::fileNotFound, ENOENT));
  return refuseReadingPrinter();
}

// DOS refuses a file that another handle holds with a sharing violation. The
// printer lets go of the file: the bytes it holds are dropped and it is not
// truncated.
Status PosixPlatform::refuseReadingPrinter() {
  if (writeBuffer_.handle.load() == printerFile_.fd) {
    if (emergency.printer.load() == &writeBuffer_) emergency.printer.store(nullptr);
    writeBuffer_.handle.store(-1);
    writeBuffer_.fill.store(0);
    // No room either: the printer channel's usual ways test only that.
    writeBuffer_.capacity = 0;
  }
  if (HandleState* state = find(printerFile_.fd)) state->bufferedPrinter = false;
  printerRoom_.stop();
  printerFile_.held = false;
  printerFile_.released = true;
  Status status = Status::refusal(dosError::accessDenied, ETXTBSY);
  (void)failed(status);  // notes the errno; the status itself is returned below
  extendedError_ = dosError::sharingViolation;
  return status;
}

// Before a printer file's bytes are written out: a held file is committed,
// a released one takes nothing more.
Status PosixPlatform::preparePrinterWriteOut() {
  if (printerFile_.released) return Status::refusal(dosError::accessDenied, ETXTBSY);
  if (printerFile_.held) return commitPrinterFile();
  return Status::success();
}

// Truncates a held printer file and lets its buffer be written out, from
// now on also by a signal's handler.
Status PosixPlatform::commitPrinterFile() {
  printerFile_.held = false;
  if (printerFile_.truncate && ftruncate(printerFile_.fd, 0) != 0) {
    return failure(Service::write, errno, Medium::device);
  }
  if (writeBuffer_.handle.load() == printerFile_.fd) emergency.printer.store(&writeBuffer_);
  return Status::success();
}

// The block buffer every printer is written through: a file, a FIFO, a device or a command.
void PosixPlatform::bufferPrinter(Handle fd) {
  if (!printerBuffer_)
    printerBuffer_ = std::make_unique_for_overwrite<uint8_t[]>(printerBufferSize);
  writeBuffer_.bytes = printerBuffer_.get();
  writeBuffer_.capacity = printerBufferSize;
  writeBuffer_.fill.store(0);
  writeBuffer_.handle.store(fd);
}

void PosixPlatform::notePrinterFile(int fd, const struct stat& info, bool created) {
  printerFile_ = {};
  if (!S_ISREG(info.st_mode)) return;
  printerFile_.fd = fd;
  printerFile_.device = info.st_dev;
  printerFile_.inode = info.st_ino;
  printerFile_.created = created;
}

Status PosixPlatform::openPrinter(Handle& handle) {
  const char* value = std::getenv(printerVariable);
  const bool configured = value != nullptr && *value != '\0';
  std::string path = configured ? value : defaultPrinter_;
  printerAccount_ = {.target = path, .configured = configured};
  // A leading "|": a command that takes the stream on its standard input.
  if (configured && path.front() == '|') return startPrinterCommand(path.substr(1), handle);

  int fd = -1;
  bool created = false;
  std::optional<int> inherited = descriptorNamed(path);
  if (inherited) {
    // A descriptor handed to us is used as it is: same file position, same
    // flags, nothing truncated.
    fd = fcntl(*inherited, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return refusalFor(errno);
    int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
    if (mode != O_WRONLY && mode != O_RDWR) {
      ::close(fd);
      return Status::refusal(dosError::accessDenied, EBADF);
    }
  } else {
    Status opened = openPrinterPath(path, configured, fd, created);
    if (!opened.ok()) return opened;
  }

  struct stat info {};
  if (fstat(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    return refusalFor(error);
  }
  HandleState state;
  state.kind = HandleState::Kind::printer;
  state.characterDevice = true;
  // A device of our own open is non-blocking, as its FIFO is: their writes
  // are tried as they are. A device is polled first too, for a driver that
  // waits all the same; so is a descriptor handed to us, which stays as it is.
  // A regular file never keeps a write waiting.
  if (!inherited && S_ISCHR(info.st_mode)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  state.pollFirst = !S_ISREG(info.st_mode) && (inherited || !S_ISFIFO(info.st_mode));
  if (emergency.printer.load() == nullptr && writeBuffer_.handle.load() < 0) {
    bufferPrinter(fd);
    state.bufferedPrinter = true;
    notePrinterFile(fd, info, created);
    if (S_ISREG(info.st_mode)) {
      // An existing file is held: its bytes stay until the source is known.
      printerFile_.held = !created;
      printerFile_.truncate = !inherited;
      printerRoom_.begin(fd);
    }
    // What it holds goes out on a signal that ends the run too; a held
    // file's only once it is committed.
    if (!printerFile_.held) emergency.printer.store(&writeBuffer_);
  }
  // A fault must come back at once instead of the driver retrying for ever.
  int flags = 0;
  if (isParallelPort(info) && emergency.lpAbortFd.load() < 0 &&
      ioctl(fd, LPGETFLAGS, &flags) == 0) {
    emergency.lpAbortPrevious.store((flags & LP_ABORT) != 0 ? 1 : 0);
    if (ioctl(fd, LPABORT, 1) == 0) emergency.lpAbortFd.store(fd);
  }
  handles_[fd] = state;
  handle = fd;
  return Status::success();
}

// The printer by its path. The default path is only ever an existing
// character device: nothing is created in its place. A configured path may
// be a regular file, created when missing and never truncated here.
Status PosixPlatform::openPrinterPath(const std::string& path, bool configured, int& fd,
                                      bool& created) {
  struct stat info {};
  bool exists = stat(path.c_str(), &info) == 0;
  if (!configured && !(exists && S_ISCHR(info.st_mode))) {
    return Status::refusal(dosError::fileNotFound, exists ? ENODEV : ENOENT);
  }
  int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
  const bool fifo = exists && S_ISFIFO(info.st_mode);
  if (configured && !exists) {
    fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    // O_EXCL never follows a link: one that leads nowhere gets its target.
    struct stat link {};
    if (fd < 0 && errno == EEXIST && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
        stat(path.c_str(), &info) != 0 && errno == ENOENT) {
      fd = ::open(path.c_str(), flags | O_CREAT, 0666);
    }
    created = fd >= 0;
    if (fd < 0 && errno != EEXIST) return refusalFor(errno);
  }
  if (fd < 0) fd = fifo ? openFifo(path, flags) : ::open(path.c_str(), flags);
  if (fd < 0) return refusalFor(errno);
  if (!configured && (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode))) {
    ::close(fd);
    fd = -1;
    return Status::refusal(dosError::fileNotFound, ENODEV);
  }
  return Status::success();
}

Status PosixPlatform::closePrinter(Handle handle, HandleState& state) {
  Status status = Status::success();
  if (handle == printerFile_.fd) {
    // A held file gets its listing now; a released one nothing.
    if (!printerFile_.released) status = preparePrinterWriteOut();
    printerFile_ = {};
  }
  // A command whose stream did not reach its end is ended with nothing
  // more: it must not take a half listing for a whole one.
  if (state.command && printerCommand_) printerCommand_->end(printerCommandWriteFault_);
  if (state.bufferedPrinter) {
    // A command's stream was ended above: nothing more goes into it.
    int error = status.ok() && !state.command ? writeOutPrinter() : 0;
    if (error != 0) status = failure(Service::write, error, Medium::device);
    writeBuffer_.handle.store(-1);
    emergency.printer.store(nullptr);
    printerRoom_.end();
  }
  // The abort flag belongs to the port and outlives the handle.
  if (emergency.lpAbortFd.load() == handle) restoreLpAbort();
  return status;
}

}  // namespace srcpage::posix
