#include "platform/PosixPlatform.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <setjmp.h>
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

#include "platform/HostErrors.h"
#include "platform/HostPath.h"
#include "platform/PosixSerial.h"
#include "platform/TerminalDisplay.h"

namespace srcpage::platform {

namespace {

using host::Medium;
using host::Service;

constexpr const char* printerVariable = "SRCPAGE_LPT1";
constexpr const char* defaultPrinterPath = "/dev/lp0";
constexpr unsigned parallelPortMajor = 6;
constexpr const char* serialPortPaths[] = {"/dev/ttyS0", "/dev/ttyS1"};

// What a signal handler or exitProcess must put right before the process
// goes: only atomics and fixed storage, so the handler can read them at any
// moment of the normal code.
struct TerminalSlot {
  std::atomic<int> fd{-1};
  termios settings{};
};

struct Emergency {
  std::atomic<WriteBuffer*> printer{nullptr};         // of a regular file standing for the printer
  std::atomic<WriteBuffer*> standardOutput{nullptr};  // of standard output redirected to a file
  std::atomic<int> lpAbortFd{-1};                     // a parallel port whose abort flag we set
  std::atomic<int> lpAbortPrevious{0};
  std::atomic<Display*> display{nullptr};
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

// The write-out of normal code: the end signals wait meanwhile, so that
// their handler never writes the same bytes a second time.
int writeOut(WriteBuffer* buffer) {
  if (buffer == nullptr || buffer->fill.load() == 0) return 0;
  sigset_t ending;
  sigset_t previous;
  sigemptyset(&ending);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
  pthread_sigmask(SIG_BLOCK, &ending, &previous);
  int error = 0;
  int fd = buffer->handle.load();
  std::size_t fill = buffer->fill.load();
  if (fd >= 0 && fill > 0) error = writeAll(fd, buffer->bytes, fill);
  // What could not be written is dropped: the fault ends the run.
  buffer->fill.store(0);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return error;
}

int writeOutPrinterBuffer() { return writeOut(emergency.printer.load()); }

// Async-signal-safe.
void restoreLpAbort() {
  int fd = emergency.lpAbortFd.exchange(-1);
  if (fd >= 0) ioctl(fd, LPABORT, emergency.lpAbortPrevious.load());
}

int claimTerminalSlot(int fd, const termios& settings) {
  for (int i = 0; i < static_cast<int>(std::size(emergency.terminals)); ++i) {
    TerminalSlot& slot = emergency.terminals[i];
    if (slot.fd.load() != -1) continue;
    slot.settings = settings;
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
void putEverythingBack() {
  writeOutNow(emergency.printer.load());
  writeOutNow(emergency.standardOutput.load());
  for (TerminalSlot& slot : emergency.terminals) {
    int fd = slot.fd.load();
    if (fd >= 0) tcsetattr(fd, TCSANOW, &slot.settings);
  }
  if (Display* display = emergency.display.load()) display->restore();
  restoreLpAbort();
}

void onEndSignal(int signal) {
  int savedErrno = errno;
  putEverythingBack();
  // Die of the signal as if there were no handler: it is blocked while
  // this handler runs and arrives as soon as the handler returns.
  ::signal(signal, SIG_DFL);
  raise(signal);
  errno = savedErrno;
}

sigjmp_buf* divideFrame = nullptr;

void onDivideTrap(int) { siglongjmp(*divideFrame, 1); }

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

PosixPlatform::PosixPlatform(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    commandTail_ += ' ';
    commandTail_ += argv[i];
  }

  struct sigaction action {};
  action.sa_handler = onEndSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : endSignals) sigaddset(&action.sa_mask, signal);
  for (std::size_t i = 0; i < std::size(endSignals); ++i) {
    sigaction(endSignals[i], nullptr, &previousEndActions_[i]);
    // A signal ignored by whoever started us stays ignored.
    if (previousEndActions_[i].sa_handler != SIG_IGN) sigaction(endSignals[i], &action, nullptr);
  }
  // A spooler that went away must surface as a write fault, not as death.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previousPipeAction_);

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
      close(handle);
    } else {
      releaseTerminalSlot(state.terminalSlot);
      handles_.erase(handle);
    }
  }
  for (std::size_t i = 0; i < std::size(endSignals); ++i) {
    sigaction(endSignals[i], &previousEndActions_[i], nullptr);
  }
  sigaction(SIGPIPE, &previousPipeAction_, nullptr);
  emergency.display.store(nullptr);
  if (emergency.standardOutput.load() == &standardOutputBuffer_) {
    writeOut(&standardOutputBuffer_);
    emergency.standardOutput.store(nullptr);
  }
}

Status PosixPlatform::failed(Status status) {
  if (!status.ok()) extendedError_ = host::extendedErrorOf(status);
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
  if (path == printerDeviceName && access == Access::write) return failed(openPrinter(handle));
  // Files are only ever read.
  if (access != Access::read) return failed(Status::refusal(dosError::accessDenied));

  std::string hostPath;
  Status found = host::findHostPath(path, hostPath);
  if (!found.ok()) return failed(found);

  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failed(host::failure(Service::file, errno, Medium::disk));
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    return failed(host::failure(Service::file, error, Medium::disk));
  }
  // DOS does not open a directory.
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return failed(Status::refusal(dosError::accessDenied, EISDIR));
  }
  HandleState state;
  state.characterDevice = S_ISCHR(info.st_mode);
  handles_[fd] = state;
  if (S_ISREG(info.st_mode)) readAheads_.try_emplace(fd);
  if (lastReadAhead_.first == fd) lastReadAhead_ = {-1, nullptr};
  handle = fd;
  return Status::success();
}

Status PosixPlatform::openPrinter(Handle& handle) {
  const char* configured = std::getenv(printerVariable);
  std::string path = configured != nullptr && *configured != '\0' ? configured : defaultPrinterPath;

  int fd = -1;
  if (std::optional<int> inherited = descriptorNamed(path)) {
    // A descriptor handed to us is used as it is: same file position, same
    // flags, nothing truncated.
    fd = fcntl(*inherited, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return host::refusalFor(errno);
    int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
    if (mode != O_WRONLY && mode != O_RDWR) {
      ::close(fd);
      return Status::refusal(dosError::accessDenied, EBADF);
    }
  } else {
    struct stat info {};
    bool exists = stat(path.c_str(), &info) == 0;
    int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
    if (!exists || S_ISREG(info.st_mode)) flags |= O_CREAT | O_TRUNC;
    // A FIFO nobody reads is a printer that is not there, not a reason to
    // wait for ever.
    bool fifo = exists && S_ISFIFO(info.st_mode);
    if (fifo) flags |= O_NONBLOCK;
    fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return host::refusalFor(errno);
    if (fifo) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }

  struct stat info {};
  if (fstat(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    return host::refusalFor(error);
  }
  HandleState state;
  state.kind = HandleState::Kind::printer;
  state.characterDevice = true;
  if (S_ISREG(info.st_mode) && emergency.printer.load() == nullptr) {
    if (!printerBuffer_) printerBuffer_ = std::make_unique<uint8_t[]>(printerBufferSize);
    state.bufferedPrinter = true;
    writeBuffer_.bytes = printerBuffer_.get();
    writeBuffer_.capacity = printerBufferSize;
    writeBuffer_.fill.store(0);
    writeBuffer_.handle.store(fd);
    emergency.printer.store(&writeBuffer_);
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

Status PosixPlatform::openSerial(int port, std::string_view settings, Handle& handle) {
  if (port < 1 || port > static_cast<int>(std::size(serialPortPaths))) {
    return failed(Status::refusal(dosError::invalidFunction));
  }
  SerialSettings wanted;
  if (!parseSerialSettings(settings, wanted)) {
    return failed(Status::refusal(dosError::invalidFunction, EINVAL));
  }
  // Without O_NONBLOCK the open would wait for the carrier.
  int fd = ::open(serialPortPaths[port - 1], O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failed(host::refusalFor(errno));
  termios original{};
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || tcgetattr(fd, &original) != 0) {
    int error = errno;
    ::close(fd);
    return failed(host::refusalFor(error));
  }
  termios line = original;
  cfmakeraw(&line);
  applySerialSettings(wanted, line);
  line.c_cflag |= CLOCAL | CREAD;
  line.c_cc[VMIN] = 1;
  line.c_cc[VTIME] = 0;
  // The port's own settings must be kept before they change.
  int slot = claimTerminalSlot(fd, original);
  if (slot < 0 || tcsetattr(fd, TCSANOW, &line) != 0) {
    int error = slot < 0 ? EMFILE : errno;
    releaseTerminalSlot(slot);
    ::close(fd);
    return failed(host::refusalFor(error));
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
  // A listing reads one file block after block: its read-ahead is kept at hand.
  if (handle != lastReadAhead_.first) {
    auto ahead = readAheads_.find(handle);
    lastReadAhead_ = {handle, ahead == readAheads_.end() ? nullptr : &ahead->second};
  }
  if (ReadAhead* ahead = lastReadAhead_.second) {
    const int error = ahead->read(handle, buffer, got);
    if (error != 0) return failed(host::failure(Service::file, error, Medium::disk));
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
    if (errno != EINTR) return failed(host::failure(Service::file, errno, medium));
  }
}

Status PosixPlatform::writeByte(Handle handle, uint8_t byte) {
  return writeBytes(handle, std::span<const uint8_t>(&byte, 1));
}

Status PosixPlatform::writeBytes(Handle handle, std::span<const uint8_t> bytes) {
  // A buffered handle's byte that fills its buffer writes the buffer out.
  WriteBuffer* buffer = nullptr;
  Medium medium = Medium::device;
  if (handle == standardOutputBuffer_.handle.load(std::memory_order_relaxed)) {
    buffer = &standardOutputBuffer_;
    medium = standardOutputByLine_ ? Medium::device : Medium::disk;
  } else if (handle == writeBuffer_.handle.load(std::memory_order_relaxed)) {
    buffer = &writeBuffer_;
  }
  if (buffer != nullptr) {
    const bool lineEnds = buffer == &standardOutputBuffer_ && standardOutputByLine_ &&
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
    if (error != 0) return failed(host::failure(Service::write, error, medium));
    return Status::success();
  }
  // Unbuffered: one host write per byte, so that a fault surfaces at the
  // byte that met it.
  HandleState* state = find(handle);
  bool device = state == nullptr || state->characterDevice;
  for (uint8_t byte : bytes) {
    int error = writeAll(handle, &byte, 1);
    if (error != 0) {
      return failed(host::failure(Service::write, error, device ? Medium::device : Medium::disk));
    }
  }
  return Status::success();
}

Status PosixPlatform::flush(Handle handle) {
  for (auto [buffer, medium] : {std::pair{&standardOutputBuffer_, Medium::disk},
                                std::pair{&writeBuffer_, Medium::device}}) {
    if (handle != buffer->handle.load()) continue;
    int error = writeOut(buffer);
    if (error != 0) return failed(host::failure(Service::write, error, medium));
  }
  return Status::success();
}

Status PosixPlatform::closePrinter(Handle handle, HandleState& state) {
  Status status = Status::success();
  if (state.bufferedPrinter) {
    int error = writeOutPrinterBuffer();
    if (error != 0) status = host::failure(Service::write, error, Medium::device);
    writeBuffer_.handle.store(-1);
    emergency.printer.store(nullptr);
  }
  // The abort flag belongs to the port and outlives the handle.
  if (emergency.lpAbortFd.load() == handle) restoreLpAbort();
  return status;
}

Status PosixPlatform::close(Handle handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) {
    if (::close(handle) != 0 && errno != EINTR) {
      return failed(host::failure(Service::file, errno, Medium::disk));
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
  // Linux frees the descriptor even when close reports EINTR.
  if (::close(handle) != 0 && errno != EINTR && status.ok()) {
    Service service = state.kind == HandleState::Kind::printer ? Service::write : Service::file;
    status = host::failure(service, errno, state.characterDevice ? Medium::device : Medium::disk);
  }
  return failed(status);
}

Status PosixPlatform::deviceInformation(Handle handle, uint16_t& word) {
  HandleState* state = find(handle);
  if (state != nullptr && state->kind == HandleState::Kind::printer) {
    word = deviceBit::characterDevice | state->rawBit;
    return Status::success();
  }
  struct stat info {};
  if (fstat(handle, &info) != 0) return failed(host::failure(Service::file, errno, Medium::disk));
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
        return failed(host::failure(Service::file, errno, Medium::device));
      }
      // The settings to put back are kept before they change.
      int slot = claimTerminalSlot(handle, settings);
      if (slot < 0) return failed(Status::refusal(dosError::tooManyOpenFiles));
      termios raw = settings;
      cfmakeraw(&raw);
      if (tcsetattr(handle, TCSANOW, &raw) != 0) {
        int error = errno;
        releaseTerminalSlot(slot);
        return failed(host::failure(Service::file, error, Medium::device));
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
  remote = false;
  if (fcntl(handle, F_GETFD) < 0) return failed(host::failure(Service::file, errno, Medium::disk));
  return Status::success();
}

Status PosixPlatform::currentDirectory(char drive, std::string& directory) {
  if (drive != 'C' && drive != 'c') return failed(Status::refusal(dosError::invalidDrive));
  std::vector<char> buffer(256);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return failed(host::refusalFor(errno));
    buffer.resize(buffer.size() * 2);
  }
  directory = host::dosDirectory(buffer.data());
  return Status::success();
}

Date PosixPlatform::date() {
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
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  // A leap second reads as the last second of its minute.
  return {local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
          static_cast<int>(now.tv_nsec / 10'000'000)};
}

void PosixPlatform::directConsoleOutput(uint8_t byte) {
  // What the display still holds must reach the terminal first, so that the
  // byte lands at the screen's cursor.
  if (display_) display_->flush();
  writeOut(&standardOutputBuffer_);  // what the screen wrote comes first
  writeAll(stdoutHandle, &byte, 1);
}

uint8_t PosixPlatform::discardTypeAheadAndReadKey() {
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
  int slot = claimTerminalSlot(stdinHandle, saved);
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

void PosixPlatform::pause(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

Display& PosixPlatform::display() {
  if (!display_) {
    display_ = openDisplay();
    emergency.display.store(display_.get());
  }
  return *display_;
}

bool PosixPlatform::runTrappingDivide(const std::function<void()>& body) {
  struct sigaction trap {};
  trap.sa_handler = onDivideTrap;
  sigemptyset(&trap.sa_mask);
  struct sigaction previous {};

  // Put back on every way out, an exception from the body included.
  struct Restore {
    sigjmp_buf* outerFrame;
    struct sigaction* previous;
    ~Restore() {
      divideFrame = outerFrame;
      sigaction(SIGFPE, previous, nullptr);
    }
  } restore{divideFrame, &previous};

  sigjmp_buf frame;
  if (sigsetjmp(frame, 1) != 0) return true;
  // The frame is in place before the handler that jumps to it.
  divideFrame = &frame;
  sigaction(SIGFPE, &trap, &previous);
  body();
  return false;
}

void PosixPlatform::exitProcess(int code) {
  // No end signal may write the printer's bytes a second time meanwhile.
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal : endSignals) sigaddset(&ending, signal);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  putEverythingBack();
  _exit(code);
}

}  // namespace srcpage::platform
