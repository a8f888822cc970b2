// The POSIX platform's handle table and wiring: start and end, open by name, close, device words.
#include "posix/PosixPlatform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "posix/EndOfRun.h"
#include "posix/HostErrors.h"
#include "posix/HostPath.h"
#include "posix/MemoryReserve.h"
#include "posix/PosixSignals.h"
#include "posix/ServiceEntry.h"
#include "posix/TerminalSession.h"
#include "posix/TerminalSettings.h"
#include "posix/WriteOut.h"

namespace srcpage::posix {

using namespace platform;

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
    : defaultPrinter_(std::move(defaultPrinter)), argc_(argc), argv_(argv) {
  // First, before anything else can run short.
  roomToStart_ = keepMemoryReserve();
  signals_.emplace(SignalHooks{putEverythingBack, handTerminalOver, takeTerminal});
  bufferStandardOutput();
}

std::string PosixPlatform::commandTail() {
  std::string tail;
  for (int i = 1; i < argc_; ++i) {
    tail += ' ';
    tail += argv_[i];
  }
  return tail;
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

  Status status = Status::success();
  if (state.kind == HandleState::Kind::printer) status = closePrinter(handle, state);
  releaseTerminalSlot(state.terminalSlot);
  // A printer command's input is its own to close.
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
  // A dumb terminal is no console: the screen's texts go to it as to a file.
  if ((handle == stdinHandle || handle == stdoutHandle) && showsScreen(handle)) {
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
      if (int error = getTerminalSettings(handle, settings); error != 0) {
        return failed(failure(Service::file, error, Medium::device));
      }
      termios raw = settings;
      cfmakeraw(&raw);
      // The settings to put back are kept before they change.
      int slot = claimTerminalSlot(handle, settings, raw);
      if (slot < 0) return failed(Status::refusal(dosError::tooManyOpenFiles));
      if (int error = setTerminalSettings(handle, TCSANOW, raw); error != 0) {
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

void PosixPlatform::runTrappingDivide(const std::function<void()>& body, void (*trapped)()) {
  posix::runTrappingDivide(body, trapped);
}

void PosixPlatform::exitProcess(int code) {
  writeHeldScreen();
  // No signal may write the printer's bytes a second time meanwhile.
  HeldSignals held;
  putEverythingBack();
  // An ending signal that came meanwhile decides how the process ends.
  dieOfWaitingSignal();
  _exit(code);
}

}  // namespace srcpage::posix
