// The print operations every channel shares: texts, runs, an item's room.
#include "output/OutputChannel.h"

namespace srcpage::output {

void OutputChannel::writeText(std::string_view text) {
  for (char c : text) writeByte(static_cast<uint8_t>(c));
}

void OutputChannel::writeBytes(uint8_t byte, int count) {
  for (int i = 0; i < count; ++i) writeByte(byte);
}

void OutputChannel::makeRoom(std::size_t length) {
  const int c = column();
  const int w = width();
  // At the start of a line nothing is gained by a line end: an item too long
  // for any line then breaks by the channel's own rule as it is written.
  if (c == 0) return;
  if (length > 255 || c > w || static_cast<std::size_t>(w - c) < length) lineEnd();
}

}  // namespace srcpage::output
