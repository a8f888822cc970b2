// The write-outs: the printer's and standard output's block buffers, filled and written out.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "posix/EndOfRun.h"
#include "posix/FullWrite.h"
#include "posix/PosixPlatform.h"
#include "posix/PosixSignals.h"
#include "posix/ServiceEntry.h"
#include "posix/TerminalSession.h"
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

void PosixPlatform::bufferStandardOutput() {
  // Standard output redirected gets its bytes one by one, as the printer
  // does: a buffer saves a system call for each. A file's goes out when
  // full; a pipe's or a device's at each line end, so that its reader sees
  // every line once it is complete.
  struct stat info {};
  if (fstat(stdoutHandle, &info) == 0 && (S_ISREG(info.st_mode) || !showsScreen(stdoutHandle)) &&
      emergency.standardOutput.load() == nullptr) {
    standardOutputByLine_ = !S_ISREG(info.st_mode);
    standardOutputBuffer_.bytes = standardOutputBytes_;
    standardOutputBuffer_.capacity = standardOutputBufferSize;
    standardOutputBuffer_.handle.store(stdoutHandle);
    emergency.standardOutput.store(&standardOutputBuffer_);
    // A file's buffer has no line's pace, and a fault of its write-out is
    // reported where it happens: its takes need nothing of this platform.
    if (!standardOutputByLine_) fast_.standardOutput = &standardOutputBuffer_;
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
  // A stop's handler writes the buffer out and the run goes on: a take it
  // came amid takes again after what it left.
  return takeAmidWriteOuts(standardOutputBuffer_, bytes.size(), [bytes](uint8_t* to) {
    if (!bytes.empty()) std::memcpy(to, bytes.data(), bytes.size());
  });
}

Status PosixPlatform::writeByte(Handle handle, uint8_t byte) {
  return writeBytes(handle, std::span<const uint8_t>(&byte, 1));
}

Status PosixPlatform::writeBytes(Handle handle, std::span<const uint8_t> bytes) {
  // The printer's bytes its buffer takes need no call.
  if (writeBuffer_.holds(handle) && writeBuffer_.take(bytes)) return Status::success();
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
        const int error = writeOutPrinterStream();
        if (error != 0) return failed(failure(Service::write, error, Medium::device));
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

int PosixPlatform::writeOutPrinterStream() {
  const int error = writeOutPrinter();
  // The block went into reserved room; the next one must have room too.
  if (error == 0 && printerRoom_.active()) (void)pageEndMayHold();
  return error;
}

bool PosixPlatform::pageEndMayHold() {
  // Where room is reserved the disk cannot be full: the page waits for its
  // block. Elsewhere a full disk shows on the page that met it. A command's
  // page end looks whether it still reads (markPrinter).
  const Handle handle = writeBuffer_.handle.load();
  const bool holds = handle == printerFile_.fd &&
                     printerRoom_.cover(writeBuffer_.writtenOut, writeBuffer_.capacity);
  // Page ends need not be told while no screen's write can be held for one
  // to write: with a terminal, or a standard output written out by line,
  // every page end comes here.
  const bool screenOwesNothing =
      display_ != nullptr && emergency.terminal.load() == nullptr && !standardOutputByLine_;
  fast_.pageEndsHeldBelow = holds && screenOwesNothing ? printerRoom_.coveredEnd() : 0;
  return holds;
}

Status PosixPlatform::markPrinter(Handle handle, PrinterMark mark) {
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
  if (mark == PrinterMark::pageEnded && pageEndMayHold()) return Status::success();
  if (mark == PrinterMark::closingLineBegins) {
    printerRoom_.stop();
    fast_.pageEndsHeldBelow = 0;
  }
  const int error = writeOutPrinterStream();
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
  for (auto [buffer, medium] : {std::pair{&standardOutputBuffer_, standardOutputMedium()},
                                std::pair{&writeBuffer_, Medium::device}}) {
    if (handle != buffer->handle.load()) continue;
    int error = buffer == &writeBuffer_ ? writeOutPrinterStream() : writeOut(buffer);
    if (error != 0) return failed(failure(Service::write, error, medium));
  }
  return Status::success();
}

}  // namespace srcpage::posix
