// The write-outs: the printer's and standard output's block buffers, filled and written out.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "posix/EndOfRun.h"
#include "posix/FullWrite.h"
#include "posix/PosixPlatform.h"
#include "posix/PosixSignals.h"
#include "posix/ServiceEntry.h"
#include "posix/WriteOut.h"

namespace srcpage::posix {

using namespace platform;

int writeOut(WriteBuffer* buffer) {
  if (buffer == nullptr || buffer->fill.load() == 0) return 0;
  HeldSignals held;
  int error = 0;
  int fd = buffer->handle.load();
  std::size_t fill = buffer->fill.load();
  std::size_t written = 0;
  if (fd >= 0 && fill > 0) {
    error = writeFully(fd, buffer->bytes, fill, OnWouldBlock::fail, &written);
  }
  buffer->writtenOut += written;
  // What could not be written is dropped: the fault ends the run.
  buffer->fill.store(0);
  return error;
}

int writeOutPrinterBuffer() { return writeOut(emergency.printer.load()); }

void PosixPlatform::bufferStandardOutput() {
  // Standard output redirected gets its bytes one by one, as the printer
  // does: a buffer saves a system call for each. A file's goes out when
  // full; a pipe's or a device's at each line end, so that its reader sees
  // every line once it is complete.
  struct stat info {};
  if (fstat(stdoutHandle, &info) == 0 && (S_ISREG(info.st_mode) || !isatty(stdoutHandle)) &&
      emergency.standardOutput.load() == nullptr) {
    standardOutputByLine_ = !S_ISREG(info.st_mode);
    standardOutputBuffer_.bytes = standardOutputBytes_;
    standardOutputBuffer_.capacity = standardOutputBufferSize;
    standardOutputBuffer_.handle.store(stdoutHandle);
    emergency.standardOutput.store(&standardOutputBuffer_);
    // A file's buffer has no line's pace, and a fault of its write-out is
    // reported where it happens: its takes need nothing of this platform.
    if (!standardOutputByLine_) quickStandardOutput_ = &standardOutputBuffer_;
  }
}

inline bool PosixPlatform::standardOutputTakes(Handle handle, std::span<const uint8_t> bytes) {
  if (!standardOutputBuffer_.holds(handle) || writeBuffer_.holds(handle) ||
      standardOutputError_ != 0) {
    return false;
  }
  if (standardOutputByLine_ && std::memchr(bytes.data(), '\n', bytes.size()) != nullptr) {
    return false;
  }
  // A stop's handler writes the buffer out and the run goes on: never
  // between a take's look at the fill and its new one.
  HeldSignals held;
  return standardOutputBuffer_.take(bytes);
}

Status PosixPlatform::writeByte(Handle handle, uint8_t byte) {
  return writeBytes(handle, std::span<const uint8_t>(&byte, 1));
}

Status PosixPlatform::writeBytes(Handle handle, std::span<const uint8_t> bytes) {
  enterService();
  // The screen's usual write into a redirected standard output: bytes that
  // need no line's pace, taken by its buffer whole. Everything else is a
  // call of its own, whose frame this one does not pay for.
  if (standardOutputTakes(handle, bytes)) return Status::success();
  return writeBytesOnward(handle, bytes);
}

[[gnu::noinline]] Status PosixPlatform::writeBytesOnward(Handle handle,
                                                         std::span<const uint8_t> bytes) {
  if (handle == printerFile_.fd) {
    Status ready = preparePrinterWriteOut();
    if (!ready.ok()) return failed(ready);
  }
  // What the buffer does not take whole fills it; each full buffer is
  // written out.
  if (writeBuffer_.holds(handle)) {
    writeHeldScreenWhenDue();
    while (!bytes.empty()) {
      const std::size_t fill = writeBuffer_.fill.load();
      const std::size_t part = std::min(bytes.size(), writeBuffer_.capacity - fill);
      std::memcpy(writeBuffer_.bytes + fill, bytes.data(), part);
      writeBuffer_.fill.store(fill + part);
      bytes = bytes.subspan(part);
      if (fill + part == writeBuffer_.capacity) {
        quietPageEnds_ = -1;  // the room covered so far is used up
        const int error = writeOutPrinter();
        if (error != 0) return failed(failure(Service::write, error, Medium::device));
        // The block went into reserved room; the next one must have room too.
        if (printerRoom_.active()) {
          printerRoom_.advance(writeBuffer_.capacity);
          (void)printerRoom_.cover(writeBuffer_.capacity);
        }
      }
    }
    return Status::success();
  }
  if (handle == standardOutputBuffer_.handle.load(std::memory_order_relaxed)) {
    WriteBuffer* buffer = &standardOutputBuffer_;
    const Medium medium = standardOutputMedium();
    if (standardOutputError_ != 0) {
      return failed(failure(Service::write, std::exchange(standardOutputError_, 0), medium));
    }
    const bool lineEnds = standardOutputByLine_ &&
                          std::find(bytes.begin(), bytes.end(), uint8_t{'\n'}) != bytes.end();
    int error = 0;
    {
      // A stop's handler writes the buffer out too: never half filled.
      HeldSignals held;
      for (std::span<const uint8_t> rest = bytes; !rest.empty() && error == 0;) {
        std::size_t fill = buffer->fill.load();
        std::size_t part = std::min(rest.size(), buffer->capacity - fill);
        std::memcpy(buffer->bytes + fill, rest.data(), part);
        buffer->fill.store(fill + part);
        rest = rest.subspan(part);
        if (fill + part == buffer->capacity) error = writeOut(buffer);
      }
    }
    // A complete line goes at the screen's pace.
    if (error == 0 && lineEnds) {
      if (pace_.mayWrite()) {
        error = writeOut(buffer);
      } else {
        pace_.hold();
      }
    }
    if (error != 0) return failed(failure(Service::write, error, medium));
    return Status::success();
  }
  // The screen at its pace: a printer that makes the run wait has it made
  // current first.
  writeHeldScreenWhenDue();
  if (isPrinterCommand(handle)) return writeToPrinterCommand(bytes);
  return writeToPrinterDevice(handle, bytes);
}

Status PosixPlatform::markPrinter(Handle handle, PrinterMark mark) {
  quietPageEnds_ = -1;
  writeHeldScreenWhenDue();
  if (isPrinterCommand(handle) && mark != PrinterMark::closingLineBegins) {
    enterService();
    // The command may keep us waiting: it makes the screen current first.
    if (mark == PrinterMark::closingLineEnded) return finishPrinterCommand();
    return checkPrinterCommand();
  }
  if (!writeBuffer_.holds(handle)) return Status::success();
  enterService();
  if (handle == printerFile_.fd) {
    Status ready = preparePrinterWriteOut();
    if (!ready.ok()) return failed(ready);
  }
  // Where room is reserved the disk cannot be full: the page waits for its
  // block. Elsewhere a full disk shows on the page that met it.
  if (mark == PrinterMark::pageEnded && handle == printerFile_.fd &&
      printerRoom_.cover(writeBuffer_.capacity)) {
    // So it stays until a block is written out, as long as no screen's
    // write can be held for a page end to write: with a terminal, or a
    // standard output written out by line, every page end comes here.
    if (display_ != nullptr && emergency.terminal.load() == nullptr && !standardOutputByLine_) {
      quietPageEnds_ = handle;
    }
    return Status::success();
  }
  if (mark == PrinterMark::closingLineBegins) printerRoom_.stop();
  const int error = writeOutPrinter();
  // After the closing line begins every byte goes at once, so that nothing
  // is reported after the screen's last texts.
  if (mark == PrinterMark::closingLineBegins) writeBuffer_.handle.store(-1);
  if (error != 0) return failed(failure(Service::write, error, Medium::device));
  return Status::success();
}

void PosixPlatform::writeHeldScreen() {
  if (!pace_.held()) return;
  ScreenPace::Urgent now(pace_);
  if (display_) display_->flush();
  (void)pace_.mayWrite();  // nothing is held from here on
  if (standardOutputByLine_) {
    const int error = writeOut(&standardOutputBuffer_);
    if (error != 0 && standardOutputError_ == 0) standardOutputError_ = error;
  }
}

Status PosixPlatform::flush(Handle handle) {
  enterService();
  // A released printer file holds nothing and gets nothing more.
  if (handle == printerFile_.fd && printerFile_.released) return Status::success();
  if (handle == stdoutHandle && standardOutputError_ != 0) {
    return failed(
        failure(Service::write, std::exchange(standardOutputError_, 0), standardOutputMedium()));
  }
  if (handle == printerFile_.fd) {
    Status ready = preparePrinterWriteOut();
    if (!ready.ok()) return failed(ready);
  }
  quietPageEnds_ = -1;
  for (auto [buffer, medium] : {std::pair{&standardOutputBuffer_, standardOutputMedium()},
                                std::pair{&writeBuffer_, Medium::device}}) {
    if (handle != buffer->handle.load()) continue;
    int error = buffer == &writeBuffer_ ? writeOutPrinter() : writeOut(buffer);
    if (error != 0) return failed(failure(Service::write, error, medium));
  }
  return Status::success();
}

}  // namespace srcpage::posix
