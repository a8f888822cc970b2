// The printer channel: opened at its first byte, columns counted by the printer's rules.
#include "output/PrinterChannel.h"

#include <memory>

#include "failure/RunError.h"
#include "failure/StatusErrors.h"

namespace srcpage::output {

namespace {

using platform::os;
using platform::Status;
namespace code = failure::errorCode;

constexpr uint8_t backspace = 8;

// Every failure here is the printer's.
[[noreturn]] void raiseForPrinter(const Status& status) {
  failure::raiseForFailure(status, code::deviceUnavailable,
                           failure::causeOf(failure::Subject::printer));
}

}  // namespace

void PrinterChannel::reset() {
  // Made anew in place: a new channel assigned would be a temporary of its
  // kept items, 128 KiB of stack, which a tight address-space limit refuses.
  std::destroy_at(this);
  std::construct_at(this);
}

void PrinterChannel::fail(Status status) {
  if (opened_) failure::noteCallSite(siteOfFault());
  raiseForPrinter(status);
}

std::source_location PrinterChannel::siteOfFault() const {
  // A fault at or after the newest item's start is the current call's; one
  // before it is a byte of an earlier item, written out only now.
  const uint64_t fault = os().bufferedBytesWrittenOut();
  const uint64_t kept = std::min<uint64_t>(itemCount_, keptItems);
  for (uint64_t back = 0; back < kept; ++back) {
    const std::size_t at = (itemCount_ - 1 - back) % keptItems;
    if (itemPositions_[at] <= fault) return back == 0 ? failure::lastCallSite() : itemSites_[at];
  }
  return kept > 0 ? itemSites_[(itemCount_ - kept) % keptItems] : failure::lastCallSite();
}

void PrinterChannel::deliverUnbuffered(std::string_view bytes) {
  const Status status = os().write(device_, spanOf(bytes));
  if (!status.ok()) fail(status);
}

void PrinterChannel::deliverUnbuffered(uint8_t byte, std::size_t count) {
  const Status status = os().writeRepeated(device_, byte, count);
  if (!status.ok()) fail(status);
}

void PrinterChannel::writeByte(uint8_t byte) {
  if (!opened_) open();

  if (counted(byte)) {
    ++column_;
  } else if (byte == carriageReturn) {
    column_ = 0;
  } else if (byte == backspace && column_ > 0) {
    --column_;
  }

  deliver(byte);
  if (byte == carriageReturn) deliver(lineFeed);

  if (width_ != noLimit && counted(byte) && column_ >= width_) {
    column_ = 0;
    deliver(lineEndBytes);
  }
}

void PrinterChannel::writeMixedText(std::string_view text) {
  // Runs of counted bytes between the others still go out whole.
  while (!text.empty()) {
    const std::size_t run = plain() ? countedRun(text) : 0;
    if (run > 0) {
      writePlain(text.substr(0, run));
      text.remove_prefix(run);
    } else {
      writeByte(static_cast<uint8_t>(text.front()));
      text.remove_prefix(1);
    }
  }
}

void PrinterChannel::writeBytesOneByOne(uint8_t byte, int count) {
  // The first byte may open the device; the rest is one run when plain.
  for (; count > 0; --count) {
    if (plain() && counted(byte)) {
      writeBytes(byte, count);
      return;
    }
    writeByte(byte);
  }
}

void PrinterChannel::open() {
  platform::Handle handle = -1;
  Status status = os().open(platform::printerDeviceName, platform::Access::write, handle);
  if (!status.ok()) raiseForPrinter(status);

  // Every refusal after the open gives the handle back first.
  auto fail = [handle](const Status& why) {
    // The refusal is what gets reported, not how the close went.
    (void)os().close(handle);
    raiseForPrinter(why);
  };
  const Status notThere = Status::refusal(platform::dosError::invalidFunction);

  uint16_t information = 0;
  status = os().deviceInformation(handle, information);
  if (!status.ok()) fail(status);
  if ((information & platform::deviceBit::characterDevice) == 0) fail(notThere);

  // Raw mode: every byte passes unchanged, no control-key checks. Only the
  // low byte of the word may be set back.
  status = os().setDeviceInformation(
      handle, static_cast<uint16_t>((information & 0x00FF) | platform::deviceBit::raw));
  if (!status.ok()) fail(status);

  // A network printer needs no local port. A remote query that fails counts
  // as "not remote": the port test still decides.
  bool remote = false;
  if (os().version().major >= 3) {
    if (!os().isRemote(handle, remote).ok()) remote = false;
  }
  if (!remote && !os().printerPortPresent()) fail(notThere);

  device_ = handle;
  opened_ = true;
  noteUsual();
}

void PrinterChannel::flush() {
  if (!opened_) return;
  const Status status = os().flush(device_);
  if (!status.ok()) fail(status);
}

void PrinterChannel::close() {
  if (!opened_) return;
  opened_ = false;
  noteUsual();
  Status status = os().close(device_);
  // Closing writes out what the platform may still hold for the device.
  if (!status.ok()) raiseForPrinter(status);
}

}  // namespace srcpage::output
