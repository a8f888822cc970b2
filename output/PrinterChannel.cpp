#include "output/PrinterChannel.h"

#include "output/DeviceFaults.h"
#include "runtime/RunError.h"

namespace srcpage::output {

namespace {

using platform::os;
using platform::Status;
namespace code = runtime::errorCode;

constexpr uint8_t carriageReturn = 13;
constexpr uint8_t lineFeed = 10;
constexpr uint8_t backspace = 8;

bool counted(uint8_t byte) { return byte >= 32; }

}  // namespace

void PrinterChannel::reset() { *this = PrinterChannel(); }

void PrinterChannel::makeRoom(std::size_t length) {
  if (width_ != noLimit) OutputChannel::makeRoom(length);
}

void PrinterChannel::lineEnd() {
  // The flag must not outlive a failed write: a later statement would lose
  // the line feed of its carriage returns.
  struct InLineEnd {
    bool& flag;
    explicit InLineEnd(bool& f) : flag(f) { flag = true; }
    ~InLineEnd() { flag = false; }
  } inLineEnd(inLineEnd_);
  writeByte(carriageReturn);
  writeByte(lineFeed);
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

  // A carriage return already brought its own line feed.
  if (!(byte == lineFeed && inLineEnd_ && lastWasReturn_)) deliver(byte);
  lastWasReturn_ = byte == carriageReturn;
  if (byte == carriageReturn) deliver(lineFeed);

  if (width_ != noLimit && counted(byte) && column_ >= width_) {
    column_ = 0;
    deliver(carriageReturn);
    lastWasReturn_ = true;
    deliver(lineFeed);
  }
}

void PrinterChannel::writeText(std::string_view text) {
  platform::Platform& platform = os();
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (plain(byte)) {
      writePlain(platform, byte);
    } else {
      writeByte(byte);
    }
  }
}

void PrinterChannel::writeBytes(uint8_t byte, int count) {
  platform::Platform& platform = os();
  for (int i = 0; i < count; ++i) {
    if (plain(byte)) {
      writePlain(platform, byte);
    } else {
      writeByte(byte);
    }
  }
}

inline void PrinterChannel::writePlain(platform::Platform& platform, uint8_t byte) {
  ++column_;
  lastWasReturn_ = false;
  Status status = platform.write(device_, byte);
  if (!status.ok()) raiseForFailure(status, code::deviceUnavailable);
}

void PrinterChannel::deliver(uint8_t byte) {
  Status status = os().write(device_, byte);
  if (!status.ok()) raiseForFailure(status, code::deviceUnavailable);
}

void PrinterChannel::open() {
  platform::Handle handle = -1;
  Status status = os().open(platform::printerDeviceName, platform::Access::write, handle);
  if (!status.ok()) raiseForFailure(status, code::deviceUnavailable);

  // Every refusal after the open gives the handle back first.
  auto fail = [handle](const Status& why) {
    os().close(handle);
    raiseForFailure(why, code::deviceUnavailable);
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
}

void PrinterChannel::close() {
  if (!opened_) return;
  opened_ = false;
  Status status = os().close(device_);
  // Closing writes out what the platform may still hold for the device.
  if (!status.ok()) raiseForFailure(status, code::deviceUnavailable);
}

}  // namespace srcpage::output
