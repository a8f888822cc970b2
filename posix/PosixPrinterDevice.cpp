// A FIFO or device printer: its blocks and its closing line's bytes, each write tried without
// waiting first, the screen made current before the run waits on it, and a FIFO's wait for its
// reader.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "posix/EndOfRun.h"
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

int PosixPlatform::writeOutPrinterDevice() {
  const std::size_t fill = writeBuffer_.fill.load();
  if (fill == 0) return 0;
  const Handle handle = writeBuffer_.handle.load();
  const HandleState* state = find(handle);
  // While its bytes are on their way, partly taken, no signal's handler
  // writes them a second time; whatever ends the write, they are gone from
  // the buffer after it: what could not be written is dropped, since a fault
  // ends the run.
  struct UnderWay {
    WriteBuffer& buffer;
    explicit UnderWay(WriteBuffer& held) : buffer(held) { emergency.printer.store(nullptr); }
    ~UnderWay() {
      buffer.fill.store(0);
      emergency.printer.store(&buffer);
    }
    UnderWay(const UnderWay&) = delete;
    UnderWay& operator=(const UnderWay&) = delete;
  } underWay(writeBuffer_);
  std::size_t written = 0;
  const int error = writeTryingFirst(handle, writeBuffer_.bytes, fill,
                                     printerWait(state == nullptr || state->pollFirst), &written);
  // A short write and then the error: the fault stands at the first byte
  // not taken. A device that tells no count fails the block's first write,
  // which took none: the block's first byte.
  writeBuffer_.writtenOut += written;
  return error;
}

Status PosixPlatform::writeToPrinterDevice(Handle handle, std::span<const uint8_t> bytes) {
  HandleState* state = find(handle);
  const bool device = state == nullptr || state->characterDevice;
  const bool printer = state != nullptr && state->kind == HandleState::Kind::printer;
  PrinterWait wait = printerWait(state == nullptr || state->pollFirst);
  // From the closing line on: one host write per byte, so that a fault
  // surfaces at the byte that met it before the screen's last texts.
  for (const uint8_t& byte : bytes) {
    const int error = writeTryingFirst(handle, &byte, 1, wait);
    if (error != 0) {
      return failed(failure(Service::write, error, device ? Medium::device : Medium::disk));
    }
    // The printer's stream, whose position its items are found by; any
    // other handle without a buffer (a terminal's standard output) comes
    // here too, and has no position to keep.
    if (printer) ++writeBuffer_.writtenOut;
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
