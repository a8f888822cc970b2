// The printer: the device "LPT1", opened at the first byte, every byte one
// operating-system write, columns counted by the printer's own rules. Runs
// of bytes go down to the platform whole, as the same writes one by one.
#pragma once

#include <cstdint>

#include "output/OutputChannel.h"
#include "platform/Platform.h"

namespace srcpage::output {

class PrinterChannel final : public OutputChannel {
 public:
  /// Back to the state at start: closed, column 0, width 80.
  void reset();

  int column() const override { return column_; }
  int width() const override { return width_; }
  /// Delivers exactly 13 and 10; the column is 0 afterwards.
  void lineEnd() override;
  void writeByte(uint8_t byte) override;
  /// The same bytes as writeByte one by one; runs of counted bytes with no
  /// line width to break at go out whole.
  void writeText(std::string_view text) override;
  void writeBytes(uint8_t byte, int count) override;
  /// Nothing happens with the width at 255 (no limit).
  void makeRoom(std::size_t length) override {
    if (width_ != noLimit) OutputChannel::makeRoom(length);
  }

  /// 1 to 255; the caller checks the range.
  void setWidth(uint8_t width) { width_ = width; }
  bool opened() const { return opened_; }
  /// Closes the device when it is open; sends nothing.
  void close();

 private:
  void open();
  void deliver(uint8_t byte);
  void deliver(std::string_view bytes);
  /// Whether writeByte of each of these bytes would only count and deliver it.
  bool plain() const { return opened_ && width_ == noLimit; }
  /// Counts and delivers bytes of 32 and above, with the width at 255.
  void writePlain(std::string_view run);

  static constexpr uint8_t noLimit = 255;

  platform::Handle device_ = -1;
  bool opened_ = false;
  uint8_t column_ = 0;  // wraps from 255 to 0
  uint8_t width_ = 80;
};

}  // namespace srcpage::output
