// The serial ports: COM1 and COM2 opened raw on the host's first two, with the given settings.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "posix/EndOfRun.h"
#include "posix/HostErrors.h"
#include "posix/PosixPlatform.h"
#include "posix/PosixSerial.h"
#include "posix/ServiceEntry.h"
#include "posix/TerminalSettings.h"

namespace srcpage::posix {

using namespace platform;

namespace {

constexpr const char* serialPortPaths[] = {"/dev/ttyS0", "/dev/ttyS1"};

}  // namespace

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
  int error = fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ? errno : 0;
  if (error == 0) error = getTerminalSettings(fd, original);
  if (error != 0) {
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
  error = slot < 0 ? EMFILE : setTerminalSettings(fd, TCSANOW, line);
  if (error != 0) {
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
  // A port is never the printer's file: a held one may now be committed.
  if (printerFile_.held) {
    Status committed = readingOtherThanPrinter(fd);
    if (!committed.ok()) (void)close(fd);
    return committed;
  }
  return Status::success();
}

}  // namespace srcpage::posix
