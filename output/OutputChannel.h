// The operations every print channel offers. Print statements are written
// once against this interface and never care which channel they feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace srcpage::output {

class OutputChannel {
 public:
  virtual ~OutputChannel() = default;

  /// Print columns already used on the current line; 0 at its start.
  virtual int column() const = 0;
  /// Line width in characters, 1 to 255.
  virtual int width() const = 0;
  /// Ends the current line by the channel's own rule.
  virtual void lineEnd() = 0;
  /// Delivers one byte by the channel's byte rules.
  virtual void writeByte(uint8_t byte) = 0;
  /// writeByte for every byte, in order.
  virtual void writeText(std::string_view text);
  /// writeByte(byte), count times.
  virtual void writeBytes(uint8_t byte, int count);
  /// Starts a new line first unless an item of length bytes fits on this one.
  virtual void makeRoom(std::size_t length);

 protected:
  OutputChannel() = default;
  OutputChannel(const OutputChannel&) = default;
  OutputChannel& operator=(const OutputChannel&) = default;
};

}  // namespace srcpage::output
