// The printer as a command: started at the printer's open, fed the printer
// buffer's write-outs, finished after the closing line, and what the host
// knows of the printer for the reason a failure gives.
#include <cerrno>
#include <memory>

#include "posix/EndOfRun.h"
#include "posix/HostErrors.h"
#include "posix/PosixPlatform.h"
#include "posix/WriteOut.h"

namespace srcpage::posix {

using namespace platform;

Status PosixPlatform::startPrinterCommand(const std::string& command, Handle& handle) {
  printerAccount_.target = command;
  printerAccount_.command = true;
  // Blanks alone are no command: nothing is started.
  if (command.find_first_not_of(" \t\n") == std::string::npos) {
    return Status::refusal(dosError::fileNotFound);
  }
  auto started = std::make_unique<PrinterCommand>();
  const int error = started->start(command, [this] { writeHeldScreen(); });
  if (error != 0) return refusalFor(error);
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
    bufferPrinter(fd);
    state.bufferedPrinter = true;
  }
  handles_[fd] = state;
  handle = fd;
  return Status::success();
}

int PosixPlatform::writeOutPrinter() {
  const Handle handle = writeBuffer_.handle.load();
  if (!isPrinterCommand(handle)) {
    const bool device = handle >= 0 && handle != printerFile_.fd;
    return device ? writeOutPrinterDevice() : writeOut(&writeBuffer_);
  }
  const std::size_t fill = writeBuffer_.fill.exchange(0);
  const int error = fill == 0 ? 0 : printerCommand_->write(writeBuffer_.bytes, fill);
  // A pipe does not say how much its reader took before it went: a fault
  // stands at the block's first byte.
  if (error == 0) writeBuffer_.writtenOut += fill;
  if (error != 0) printerCommandWriteFault_ = true;
  return error;
}

Status PosixPlatform::writeToPrinterCommand(std::span<const uint8_t> bytes) {
  const int error = printerCommand_->write(bytes.data(), bytes.size());
  if (error == 0) return Status::success();
  printerCommandWriteFault_ = true;
  return failed(failure(Service::write, error, Medium::device));
}

// Its exit is known without a write: a command that no longer reads fails
// the page where that was seen, whatever blocks it took before.
Status PosixPlatform::checkPrinterCommand() {
  if (!printerCommand_->readerGone()) return Status::success();
  printerCommandWriteFault_ = true;
  writeBuffer_.writtenOut += writeBuffer_.fill.exchange(0);
  return failed(failure(Service::write, EPIPE, Medium::device));
}

// After the closing line: the command gets the end of its stream and is
// waited for. One that does not exit with 0 is a device fault.
Status PosixPlatform::finishPrinterCommand() {
  const int error = writeBuffer_.holds(printerCommand_->input()) ? writeOutPrinter() : 0;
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

}  // namespace srcpage::posix
