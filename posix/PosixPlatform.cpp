#include "posix/PosixPlatform.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "posix/HostErrors.h"
#include "posix/HostPath.h"
#include "posix/PosixSerial.h"
#include "posix/PosixSignals.h"
#include "posix/PrinterCommand.h"
#include "posix/TerminalDisplay.h"
#include "rules/Letters.h"

namespace srcpage::posix {

using namespace platform;

namespace {

constexpr const char* printerVariable = "SRCPAGE_LPT1";
constexpr unsigned parallelPortMajor = 6;
constexpr const char* serialPortPaths[] = {"/dev/ttyS0", "/dev/ttyS1"};

// What a signal handler or exitProcess must put right before the process
// goes: only atomics and fixed storage, so the handler can read them at any
// moment of the normal code.
struct TerminalSlot {
  std::atomic<int> fd{-1};
  termios settings{};  // to put back
  termios active{};    // in force during the run, again after a stop
};

struct Emergency {
  std::atomic<WriteBuffer*> printer{nullptr};         // of a regular file standing for the printer
  std::atomic<WriteBuffer*> standardOutput{nullptr};  // of standard output redirected to a file
  std::atomic<int> lpAbortFd{-1};                     // a parallel port whose abort flag we set
  std::atomic<int> lpAbortPrevious{0};
  std::atomic<Display*> display{nullptr};
  std::atomic<TerminalDisplay*> terminal{nullptr};  // the display, when it is one
  TerminalSlot terminals[8];
};

Emergency emergency;

// Writes all bytes; 0 or the errno of the failing write.
int writeAll(int fd, const uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Async-signal-safe.
void writeOutNow(WriteBuffer* buffer) {
  if (buffer == nullptr) return;
  int fd = buffer->handle.load();
  std::size_t fill = buffer->fill.load();
  if (fd < 0 || fill == 0) return;
  writeAll(fd, buffer->bytes, fill);
  buffer->fill.store(0);
}

// The write-out of normal code: signals wait meanwhile, so that no handler
// writes the same bytes a second time.
int writeOut(WriteBuffer* buffer) {
  if (buffer == nullptr || buffer->fill.load() == 0) return 0;
  HeldSignals held;
  int error = 0;
  int fd = buffer->handle.load();
  std::size_t fill = buffer->fill.load();
  if (fd >= 0 && fill > 0) error = writeAll(fd, buffer->bytes, fill);
  // What could not be written is dropped: the fault ends the run.
  buffer->fill.store(0);
  return error;
}

// The first step of every service, and of a wait that a signal broke off: a
// divide trap sent since the trapped body's last service call abandons it
// here. Two flag reads; the buffered printer's bytes never come here.
void enterService() { checkDivideTrap(); }

// One byte to an unbuffered handle; a divide trap sent while it waits is
// taken before the byte goes.
int writeOneByte(int fd, uint8_t byte) {
  for (;;) {
    ssize_t n = ::write(fd, &byte, 1);
    if (n == 1) return 0;
    if (n == 0) return EIO;
    if (errno != EINTR) return errno;
    enterService();
  }
}

int writeOutPrinterBuffer() { return writeOut(emergency.printer.load()); }

// Async-signal-safe.
void restoreLpAbort() {
  int fd = emergency.lpAbortFd.exchange(-1);
  if (fd >= 0) ioctl(fd, LPABORT, emergency.lpAbortPrevious.load());
}

int claimTerminalSlot(int fd, const termios& settings, const termios& active) {
  for (int i = 0; i < static_cast<int>(std::size(emergency.terminals)); ++i) {
    TerminalSlot& slot = emergency.terminals[i];
    if (slot.fd.load() != -1) continue;
    slot.settings = settings;
    slot.active = active;
    slot.fd.store(fd);
    return i;
  }
  return -1;
}

// Puts a slot's settings back and frees it.
void releaseTerminalSlot(int index) {
  if (index < 0) return;
  TerminalSlot& slot = emergency.terminals[index];
  int fd = slot.fd.exchange(-1);
  if (fd >= 0) tcsetattr(fd, TCSANOW, &slot.settings);
}

// Async-signal-safe. Terminal slots first, the display last: its own saved
// settings are the ones from before the run.
void putTerminalBack() {
  for (TerminalSlot& slot : emergency.terminals) {
    int fd = slot.fd.load();
    if (fd >= 0) tcsetattr(fd, TCSANOW, &slot.settings);
  }
  if (Display* display = emergency.display.load()) display->restore();
}

// Async-signal-safe: the reverse of putTerminalBack, after a stop. The
// display's run settings go first and the slots' after them: in the key wait
// a slot holds the same terminal's raw settings, which must be the last word.
// Continued in the background (bg) the terminal is not ours yet: false, and
// nothing is touched until the continue that brings us to the foreground.
bool takeTerminal() {
  TerminalDisplay* terminal = emergency.terminal.load();
  if (terminal != nullptr && tcgetpgrp(terminal->descriptor()) != getpgrp()) return false;
  if (terminal != nullptr) terminal->resume();
  for (TerminalSlot& slot : emergency.terminals) {
    int fd = slot.fd.load();
    if (fd >= 0) tcsetattr(fd, TCSANOW, &slot.active);
  }
  return true;
}

// Async-signal-safe. A printer command is ended first: its job is incomplete.
void putEverythingBack() {
  endPrinterCommandNow();
  writeOutNow(emergency.printer.load());
  writeOutNow(emergency.standardOutput.load());
  putTerminalBack();
  restoreLpAbort();
}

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

void openClosedStandardHandles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is this one: every lower one is open.
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      ::close(opened);
    }
  }
}

PosixPlatform::PosixPlatform(int argc, char** argv, std::string defaultPrinter)
    : defaultPrinter_(std::move(defaultPrinter)) {
  for (int i = 1; i < argc; ++i) {
    commandTail_ += ' ';
    commandTail_ += argv[i];
  }

  signals_ = std::make_unique<SignalHandlers>(
      SignalHooks{putEverythingBack, putTerminalBack, takeTerminal});

  // Standard output redirected gets its bytes one by one, as the printer
  // does: a buffer saves a system call for each. A file's goes out when
  // full; a pipe's or a device's at each line end, so that its reader sees
  // every line once it is complete.
  struct stat info {};
  if (fstat(stdoutHandle, &info) == 0 && (S_ISREG(info.st_mode) || !isatty(stdoutHandle)) &&
      emergency.standardOutput.load() == nullptr) {
    standardOutputByLine_ = !S_ISREG(info.st_mode);
    standardOutputBytes_ = std::make_unique<uint8_t[]>(standardOutputBufferSize);
    standardOutputBuffer_.bytes = standardOutputBytes_.get();
    standardOutputBuffer_.capacity = standardOutputBufferSize;
    standardOutputBuffer_.handle.store(stdoutHandle);
    emergency.standardOutput.store(&standardOutputBuffer_);
  }
}

PosixPlatform::~PosixPlatform() {
  while (!handles_.empty()) {
    auto [handle, state] = *handles_.begin();
    if (state.owned) {
      // Nobody is left to hear of a failure at the platform's end.
      (void)close(handle);
    } else {
      releaseTerminalSlot(state.terminalSlot);
      handles_.erase(handle);
    }
  }
  signals_.reset();
  emergency.display.store(nullptr);
  emergency.terminal.store(nullptr);
  if (emergency.standardOutput.load() == &standardOutputBuffer_) {
    writeOut(&standardOutputBuffer_);
    emergency.standardOutput.store(nullptr);
  }
}

Status PosixPlatform::failed(Status status) {
  if (!status.ok()) extendedError_ = extendedErrorOf(status);
  return status;
}

PosixPlatform::HandleState* PosixPlatform::find(Handle handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

std::optional<std::string> PosixPlatform::environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Status PosixPlatform::open(std::string_view path, Access access, Handle& handle) {
  enterService();
  if (path == printerDeviceName && access == Access::write) return failed(openPrinter(handle));
  // Files are only ever read.
  if (access != Access::read) return failed(Status::refusal(dosError::accessDenied));

  std::string hostPath;
  Status found = findHostPath(path, hostPath);
  if (!found.ok()) return failed(found);
  return openFound(hostPath, handle);
}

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
  }
  if (HandleState* state = find(printerFile_.fd)) state->bufferedPrinter = false;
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
  if (S_ISREG(info.st_mode) && emergency.printer.load() == nullptr &&
      writeBuffer_.handle.load() < 0) {
    if (!printerBuffer_) printerBuffer_ = std::make_unique<uint8_t[]>(printerBufferSize);
    state.bufferedPrinter = true;
    writeBuffer_.bytes = printerBuffer_.get();
    writeBuffer_.capacity = printerBufferSize;
    writeBuffer_.fill.store(0);
    writeBuffer_.handle.store(fd);
    notePrinterFile(fd, info, created);
    // An existing file is held: its bytes stay until the source is known.
    printerFile_.held = !created;
    printerFile_.truncate = !inherited;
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

Status PosixPlatform::startPrinterCommand(const std::string& command, Handle& handle) {
  printerAccount_.target = command;
  printerAccount_.command = true;
  if (command.find_first_not_of(' ') == std::string::npos) {
    return Status::refusal(dosError::fileNotFound, ENOENT);
  }
  auto started = std::make_unique<PrinterCommand>();
  if (const int error = started->start(command); error != 0) return refusalFor(error);
  printerCommand_ = std::move(started);
  printerCommandWriteFault_ = false;
  const int fd = printerCommand_->input();
  HandleState state;
  state.kind = HandleState::Kind::printer;
  state.characterDevice = true;
  state.command = true;
  // Page-wise through the same buffer as a printer file; on a signal its
  // bytes are not written out but the command ended, so no half job goes.
  if (emergency.printer.load() == nullptr && writeBuffer_.handle.load() < 0) {
    if (!printerBuffer_) printerBuffer_ = std::make_unique<uint8_t[]>(printerBufferSize);
    state.bufferedPrinter = true;
    writeBuffer_.bytes = printerBuffer_.get();
    writeBuffer_.capacity = printerBufferSize;
    writeBuffer_.fill.store(0);
    writeBuffer_.handle.store(fd);
  }
  handles_[fd] = state;
  handle = fd;
  return Status::success();
}

int PosixPlatform::writeOutPrinter() {
  if (!isPrinterCommand(writeBuffer_.handle.load())) return writeOut(&writeBuffer_);
  const std::size_t fill = writeBuffer_.fill.exchange(0);
  const int error = fill == 0 ? 0 : printerCommand_->write(writeBuffer_.bytes, fill);
  if (error != 0) printerCommandWriteFault_ = true;
  return error;
}

// After the closing line: the command gets the end of its stream and is
// waited for. One that does not exit with 0 is a device fault.
Status PosixPlatform::finishPrinterCommand() {
  int error = writeBuffer_.holds(printerCommand_->input()) ? writeOutPrinter() : 0;
  if (error != 0) return failed(failure(Service::write, error, Medium::device));
  if (printerCommand_->finish()) return Status::success();
  return failed(Status::criticalError({false, criticalCode::writeFault, characterDriverAttribute}));
}

PrinterAccount PosixPlatform::printerAccount() {
  PrinterAccount account = printerAccount_;
  if (printerCommand_) {
    account.ended = printerCommand_->ended();
    account.endedByUs = printerCommand_->endedByUs();
    account.exitStatus = printerCommand_->exitStatus();
    account.signal = printerCommand_->signal();
    account.errorTail = printerCommand_->errorTail();
    account.outputTail = printerCommand_->outputTail();
  }
  return account;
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
  // A FIFO nobody reads is a printer that is not there, not a reason to
  // wait for ever.
  bool fifo = exists && S_ISFIFO(info.st_mode);
  if (fifo) flags |= O_NONBLOCK;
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
  if (fd < 0) fd = ::open(path.c_str(), flags);
  if (fd < 0) return refusalFor(errno);
  if (fifo) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!configured && (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode))) {
    ::close(fd);
    fd = -1;
    return Status::refusal(dosError::fileNotFound, ENODEV);
  }
  return Status::success();
}

Status PosixPlatform::openSerial(int port, std::string_view settings, Handle& handle) {
  enterService();
  if (port < 1 || port > static_cast<int>(std::size(serialPortPaths))) {
    return failed(Status::refusal(dosError::invalidFunction));
  }
  SerialSettings wanted;
  if (!parseSerialSettings(settings, wanted)) {
    return failed(Status::refusal(dosError::invalidFunction, EINVAL));
  }
  // Without O_NONBLOCK the open would wait for the carrier.
  int fd = ::open(serialPortPaths[port - 1], O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failed(refusalFor(errno));
  termios original{};
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || tcgetattr(fd, &original) != 0) {
    int error = errno;
    ::close(fd);
    return failed(refusalFor(error));
  }
  termios line = original;
  cfmakeraw(&line);
  applySerialSettings(wanted, line);
  line.c_cflag |= CLOCAL | CREAD;
  line.c_cc[VMIN] = 1;
  line.c_cc[VTIME] = 0;
  // The port's own settings must be kept before they change.
  int slot = claimTerminalSlot(fd, original, line);
  if (slot < 0 || tcsetattr(fd, TCSANOW, &line) != 0) {
    int error = slot < 0 ? EMFILE : errno;
    releaseTerminalSlot(slot);
    ::close(fd);
    return failed(refusalFor(error));
  }
  HandleState state;
  state.kind = HandleState::Kind::serial;
  state.characterDevice = true;
  state.rawBit = deviceBit::raw;
  state.terminalSlot = slot;
  handles_[fd] = state;
  handle = fd;
  return Status::success();
}

Status PosixPlatform::read(Handle handle, std::span<uint8_t> buffer, std::size_t& got) {
  got = 0;
  enterService();
  // A source that is no path (the keyboard, a serial port) is known at its
  // first read.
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
    const int error = ahead->read(handle, buffer, got);
    if (error != 0) return failed(failure(Service::file, error, Medium::disk));
    return Status::success();
  }
  HandleState* state = find(handle);
  Medium medium = state != nullptr && state->characterDevice ? Medium::device : Medium::disk;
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

Status PosixPlatform::writeByte(Handle handle, uint8_t byte) {
  return writeBytes(handle, std::span<const uint8_t>(&byte, 1));
}

Status PosixPlatform::writeBytes(Handle handle, std::span<const uint8_t> bytes) {
  enterService();
  if (handle == printerFile_.fd) {
    Status ready = preparePrinterWriteOut();
    if (!ready.ok()) return failed(ready);
  }
  // What the buffer does not take whole fills it; each full buffer is
  // written out.
  if (writeBuffer_.holds(handle)) {
    while (!bytes.empty()) {
      const std::size_t fill = writeBuffer_.fill.load();
      const std::size_t part = std::min(bytes.size(), writeBuffer_.capacity - fill);
      std::memcpy(writeBuffer_.bytes + fill, bytes.data(), part);
      writeBuffer_.fill.store(fill + part);
      bytes = bytes.subspan(part);
      if (fill + part == writeBuffer_.capacity) {
        const int error = writeOutPrinter();
        if (error != 0) return failed(failure(Service::write, error, Medium::device));
      }
    }
    return Status::success();
  }
  if (handle == standardOutputBuffer_.handle.load(std::memory_order_relaxed)) {
    WriteBuffer* buffer = &standardOutputBuffer_;
    const Medium medium = standardOutputMedium();
    const bool lineEnds = standardOutputByLine_ &&
                          std::find(bytes.begin(), bytes.end(), uint8_t{'\n'}) != bytes.end();
    int error = 0;
    for (std::span<const uint8_t> rest = bytes; !rest.empty() && error == 0;) {
      std::size_t fill = buffer->fill.load();
      std::size_t part = std::min(rest.size(), buffer->capacity - fill);
      std::memcpy(buffer->bytes + fill, rest.data(), part);
      buffer->fill.store(fill + part);
      rest = rest.subspan(part);
      if (fill + part == buffer->capacity) error = writeOut(buffer);
    }
    if (error == 0 && lineEnds) error = writeOut(buffer);
    if (error != 0) return failed(failure(Service::write, error, medium));
    return Status::success();
  }
  if (isPrinterCommand(handle)) {
    const int error = printerCommand_->write(bytes.data(), bytes.size());
    if (error != 0) printerCommandWriteFault_ = true;
    if (error != 0) return failed(failure(Service::write, error, Medium::device));
    return Status::success();
  }
  // Unbuffered: one host write per byte, so that a fault surfaces at the
  // byte that met it.
  HandleState* state = find(handle);
  bool device = state == nullptr || state->characterDevice;
  for (uint8_t byte : bytes) {
    int error = writeOneByte(handle, byte);
    if (error != 0) {
      return failed(failure(Service::write, error, device ? Medium::device : Medium::disk));
    }
  }
  return Status::success();
}

Status PosixPlatform::markPrinter(Handle handle, PrinterMark mark) {
  if (mark == PrinterMark::closingLineEnded && isPrinterCommand(handle)) {
    enterService();
    return finishPrinterCommand();
  }
  if (!writeBuffer_.holds(handle)) return Status::success();
  enterService();
  if (handle == printerFile_.fd) {
    Status ready = preparePrinterWriteOut();
    if (!ready.ok()) return failed(ready);
  }
  // A full disk shows on the page that met it.
  const int error = writeOutPrinter();
  // After the closing line begins every byte goes at once, so that nothing
  // is reported after the screen's last texts.
  if (mark == PrinterMark::closingLineBegins) writeBuffer_.handle.store(-1);
  if (error != 0) return failed(failure(Service::write, error, Medium::device));
  return Status::success();
}

Status PosixPlatform::flush(Handle handle) {
  enterService();
  if (handle == printerFile_.fd) {
    Status ready = preparePrinterWriteOut();
    if (!ready.ok()) return failed(ready);
  }
  for (auto [buffer, medium] : {std::pair{&standardOutputBuffer_, standardOutputMedium()},
                                std::pair{&writeBuffer_, Medium::device}}) {
    if (handle != buffer->handle.load()) continue;
    int error = buffer == &writeBuffer_ ? writeOutPrinter() : writeOut(buffer);
    if (error != 0) return failed(failure(Service::write, error, medium));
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
    int error = status.ok() ? writeOutPrinterBuffer() : 0;
    if (error != 0) status = failure(Service::write, error, Medium::device);
    writeBuffer_.handle.store(-1);
    emergency.printer.store(nullptr);
  }
  // The abort flag belongs to the port and outlives the handle.
  if (emergency.lpAbortFd.load() == handle) restoreLpAbort();
  return status;
}

Status PosixPlatform::close(Handle handle) {
  enterService();
  auto it = handles_.find(handle);
  if (it == handles_.end()) {
    if (::close(handle) != 0 && errno != EINTR) {
      return failed(failure(Service::file, errno, Medium::disk));
    }
    return Status::success();
  }
  HandleState state = it->second;
  handles_.erase(it);
  readAheads_.erase(handle);
  if (lastReadAhead_.first == handle) lastReadAhead_ = {-1, nullptr};

  Status status = Status::success();
  if (state.kind == HandleState::Kind::printer) status = closePrinter(handle, state);
  releaseTerminalSlot(state.terminalSlot);
  if (state.command) return failed(status);
  // Linux frees the descriptor even when close reports EINTR.
  if (::close(handle) != 0 && errno != EINTR && status.ok()) {
    Service service = state.kind == HandleState::Kind::printer ? Service::write : Service::file;
    status = failure(service, errno, state.characterDevice ? Medium::device : Medium::disk);
  }
  return failed(status);
}

Status PosixPlatform::deviceInformation(Handle handle, uint16_t& word) {
  enterService();
  HandleState* state = find(handle);
  if (state != nullptr && state->kind == HandleState::Kind::printer) {
    word = deviceBit::characterDevice | state->rawBit;
    return Status::success();
  }
  struct stat info {};
  if (fstat(handle, &info) != 0) return failed(failure(Service::file, errno, Medium::disk));
  // A pipe or FIFO is no character device on DOS either; a regular file
  // reports drive A's number, 0, so no console bit can be read into it.
  word = 0;
  if (!S_ISCHR(info.st_mode)) return Status::success();
  word = deviceBit::characterDevice;
  if ((handle == stdinHandle || handle == stdoutHandle) && isatty(handle)) {
    word |= deviceBit::consoleInput | deviceBit::consoleOutput;
  }
  if (state != nullptr) word |= state->rawBit;
  return Status::success();
}

Status PosixPlatform::setDeviceInformation(Handle handle, uint16_t word) {
  enterService();
  uint16_t current = 0;
  Status status = deviceInformation(handle, current);
  if (!status.ok()) return status;
  if ((current & deviceBit::characterDevice) == 0) {
    return failed(Status::refusal(dosError::invalidFunction));
  }
  auto [entry, created] = handles_.try_emplace(handle);
  HandleState& state = entry->second;
  if (created) {
    state.owned = false;
    state.characterDevice = true;
  }
  const bool wantRaw = (word & deviceBit::raw) != 0;
  if (isatty(handle) && state.kind != HandleState::Kind::serial) {
    if (wantRaw && state.terminalSlot < 0) {
      termios settings{};
      if (tcgetattr(handle, &settings) != 0) {
        return failed(failure(Service::file, errno, Medium::device));
      }
      termios raw = settings;
      cfmakeraw(&raw);
      // The settings to put back are kept before they change.
      int slot = claimTerminalSlot(handle, settings, raw);
      if (slot < 0) return failed(Status::refusal(dosError::tooManyOpenFiles));
      if (tcsetattr(handle, TCSANOW, &raw) != 0) {
        int error = errno;
        releaseTerminalSlot(slot);
        return failed(failure(Service::file, error, Medium::device));
      }
      state.terminalSlot = slot;
    } else if (!wantRaw) {
      releaseTerminalSlot(state.terminalSlot);
      state.terminalSlot = -1;
    }
  }
  state.rawBit = wantRaw ? deviceBit::raw : 0;
  return Status::success();
}

Status PosixPlatform::isRemote(Handle handle, bool& remote) {
  enterService();
  remote = false;
  if (fcntl(handle, F_GETFD) < 0) return failed(failure(Service::file, errno, Medium::disk));
  return Status::success();
}

Status PosixPlatform::currentDirectory(char drive, std::string& directory) {
  Status status = spelledCurrentDirectory(drive, directory);
  if (status.ok()) directory = rules::upperCased(directory);
  return status;
}

Status PosixPlatform::spelledCurrentDirectory(char drive, std::string& directory) {
  enterService();
  if (drive != 'C' && drive != 'c') return failed(Status::refusal(dosError::invalidDrive));
  std::vector<char> buffer(256);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return failed(refusalFor(errno));
    buffer.resize(buffer.size() * 2);
  }
  directory = spelledDirectory(buffer.data());
  return Status::success();
}

Date PosixPlatform::date() {
  enterService();
  // The listing asks once a page, many times a second: the conversion is
  // made again when the second changes.
  std::time_t now = std::time(nullptr);
  if (now != dateSecond_) {
    std::tm local{};
    localtime_r(&now, &local);
    date_ = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    dateSecond_ = now;
  }
  return date_;
}

TimeOfDay PosixPlatform::time() {
  enterService();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  // A leap second reads as the last second of its minute.
  return {local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
          static_cast<int>(now.tv_nsec / 10'000'000)};
}

void PosixPlatform::directConsoleOutput(uint8_t byte) {
  enterService();
  // What the display still holds must reach the terminal first, so that the
  // byte lands at the screen's cursor.
  if (display_) display_->flush();
  writeOut(&standardOutputBuffer_);  // what the screen wrote comes first
  writeAll(stdoutHandle, &byte, 1);
  if (display_) display_->followConsoleOutput(byte);
}

uint8_t PosixPlatform::discardTypeAheadAndReadKey() {
  enterService();
  if (display_) display_->flush();
  writeOut(&standardOutputBuffer_);
  auto readByte = [](uint8_t& byte) {
    for (;;) {
      ssize_t n = ::read(stdinHandle, &byte, 1);
      if (n >= 0) return n == 1;
      if (errno != EINTR) return false;
    }
  };

  termios saved{};
  if (!isatty(stdinHandle) || tcgetattr(stdinHandle, &saved) != 0) {
    uint8_t byte = 0;
    return readByte(byte) ? byte : 0;
  }
  // Every key counts, Ctrl-C and Ctrl-S included, and none is shown.
  termios keys = saved;
  keys.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  keys.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  int slot = claimTerminalSlot(stdinHandle, saved, keys);
  tcsetattr(stdinHandle, TCSANOW, &keys);
  tcflush(stdinHandle, TCIFLUSH);

  uint8_t key = 0;
  if (!readByte(key)) key = 0;
  // The rest of a key that sends several bytes (an arrow, a function key)
  // follows at once; it must not be left for the shell.
  constexpr int followingBytesWithinMs = 50;
  constexpr int drainRounds = 16;
  for (int round = 0; round < drainRounds; ++round) {
    pollfd input{stdinHandle, POLLIN, 0};
    if (poll(&input, 1, followingBytesWithinMs) <= 0) break;
    uint8_t rest[64];
    if (::read(stdinHandle, rest, sizeof rest) <= 0) break;
  }

  if (slot >= 0) {
    releaseTerminalSlot(slot);
  } else {
    tcsetattr(stdinHandle, TCSANOW, &saved);
  }
  return key;
}

void PosixPlatform::writeStandardError(std::string_view text) {
  writeAll(STDERR_FILENO, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool PosixPlatform::isSourceFile(std::string_view dosPath, std::string_view typedPath) {
  std::string hostPath;
  struct stat info {};
  return findHostPath(dosPath, typedPath, hostPath).ok() && stat(hostPath.c_str(), &info) == 0 &&
         S_ISREG(info.st_mode);
}

void PosixPlatform::pause(int milliseconds) {
  enterService();
  if (milliseconds <= 0) return;
  timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

Display& PosixPlatform::display() {
  if (!display_) {
    display_ = openDisplay();
    emergency.display.store(display_.get());
    emergency.terminal.store(dynamic_cast<TerminalDisplay*>(display_.get()));
  }
  return *display_;
}

bool PosixPlatform::runTrappingDivide(const std::function<void()>& body) {
  return posix::runTrappingDivide(body);
}

void PosixPlatform::exitProcess(int code) {
  // No signal may write the printer's bytes a second time meanwhile.
  HeldSignals held;
  putEverythingBack();
  _exit(code);
}

}  // namespace srcpage::posix
