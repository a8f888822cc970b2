// A FIFO or device printer: its writes tried without waiting first, the screen made current before
// the run waits on it, and a FIFO's wait for its reader.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "posix/HostErrors.h"
#include "posix/PosixPlatform.h"
#include "posix/ServiceEntry.h"

namespace srcpage::posix {

using namespace platform;

PrinterWait PosixPlatform::printerWait(bool pollFirst) {
  return {.beforeWait = [this] { writeHeldScreen(); },
          .interrupted = [] { enterService(); },
          .pollFirst = pollFirst};
}

Status PosixPlatform::writeToPrinterDevice(Handle handle, std::span<const uint8_t> bytes) {
  HandleState* state = find(handle);
  const bool device = state == nullptr || state->characterDevice;
  PrinterWait wait = printerWait(state == nullptr || state->pollFirst);
  // One host write per byte, so that a fault surfaces at the byte that met it.
  for (const uint8_t& byte : bytes) {
    const int error = writeTryingFirst(handle, &byte, 1, wait);
    if (error != 0) {
      return failed(failure(Service::write, error, device ? Medium::device : Medium::disk));
    }
    // A descriptor that stays blocking is polled once a run of bytes, not
    // once a byte.
    wait.pollFirst = false;
  }
  return Status::success();
}

int PosixPlatform::openFifo(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_NONBLOCK);
  if (fd >= 0 || errno != ENXIO) return fd;
  // Nobody reads it yet: as any writer of a FIFO, the run waits for its
  // reader, the screen showing what it has so far. An ending signal still
  // ends the wait and the run.
  writeHeldScreen();
  do {
    enterService();
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

}  // namespace srcpage::posix
