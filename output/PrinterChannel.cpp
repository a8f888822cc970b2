// The printer channel: opened at its first byte, columns counted by the printer's rules.
#include "output/PrinterChannel.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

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
  // kept items, 256 KiB of stack, which a tight address-space limit refuses.
  std::destroy_at(this);
  std::construct_at(this);
}

void PrinterChannel::fail(Status status) {
  if (opened_) failure::noteCallSite(siteOfFault());
  raiseForPrinter(status);
}

PrinterChannel::Here PrinterChannel::siteOfFault() const {
  // The newest item that began at or before the fault's byte holds it, the
  // current call's included; a fault before any kept item is the oldest's.
  const uint64_t fault = fast_->printer.writtenOut;
  const uint64_t kept = std::min<uint64_t>(itemCount_, keptItems);
  for (uint64_t back = 0; back < kept; ++back) {
    const Item& item = items_[(itemCount_ - 1 - back) % keptItems];
    if (item.position <= fault) return item.siteAt(fault - item.position);
  }
  return kept > 0 ? items_[(itemCount_ - kept) % keptItems].siteAt(0) : failure::lastCallSite();
}

void PrinterChannel::deliverUnbuffered(std::string_view bytes) {
  const Status status = os().write(device_, spanOf(bytes));
  if (!status.ok()) fail(status);
}

void PrinterChannel::writeBytes(uint8_t byte, int count) {
  if (!plain() || !counted(byte) || count <= 0) {
    writeBytesOneByOne(byte, count);
    return;
  }
  settle();
  deliverRepeated(byte, static_cast<std::size_t>(count));
  column_ = static_cast<uint8_t>(column_ + count);
}

void PrinterChannel::deliverRepeated(uint8_t byte, std::size_t count) {
  platform::WriteBuffer& buffer = fast_->printer;
  uint8_t* to = nullptr;
  if (buffer.holds(device_) && buffer.room(count, to)) {
    std::memset(to, byte, count);
    buffer.commit(to + count);
  } else if (const Status status = os().writeRepeated(device_, byte, count); !status.ok()) {
    fail(status);
  }
}

void PrinterChannel::settleMove() {
  const uint32_t count = std::exchange(pendingBlanks_, 0);
  noteUsual();
  noteItem(fast_->printer.position(), leadSite_, leadSite_, 0);
  deliverRepeated(' ', count);
}

bool PrinterChannel::longMoveBuffered(unsigned count, Here site) {
  if (count >= noLimit) return false;
  const Room room = roomFor(count);
  if (room.first == nullptr) return false;
  uint8_t* const to = room.first + room.blanks;
  std::memset(to, ' ', count);
  note(room, &site);
  usual_->commit(to + count);
  column_ = static_cast<uint8_t>(column_ + count);
  return true;
}

void PrinterChannel::mark(platform::PrinterMark mark) {
  if (!opened_) return;
  settle();
  if (mark == platform::PrinterMark::pageEnded) {
    if (wouldLoseAnItemWithinAPage()) {
      flush();
    } else if (fast_->pageEndIsQuiet(device_)) {
      // Most page ends need nothing: told so, they cost no call.
      return;
    }
  }
  if (mark == platform::PrinterMark::closingLineBegins) closingLine_ = true;
  const Status status = os().markPrinter(device_, mark);
  noteUsual();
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
  fast_ = &os().fastWrites();
  opened_ = true;
  noteUsual();
}

void PrinterChannel::flush() {
  if (!opened_) return;
  settle();
  const Status status = os().flush(device_);
  noteUsual();
  if (!status.ok()) fail(status);
}

void PrinterChannel::close() {
  if (!opened_) return;
  settle();
  opened_ = false;
  noteUsual();
  Status status = os().close(device_);
  // Closing writes out what the platform may still hold for the device.
  if (!status.ok()) raiseForPrinter(status);
}

}  // namespace srcpage::output
