// Refilling an open file's buffer when the byte-wise taking runs dry.
#include "input/FileBytes.h"

#include <algorithm>
#include <span>

#include "failure/StatusErrors.h"

namespace srcpage::input {

bool refill(SourceFile& file) {
  using platform::os;
  std::size_t got = 0;
  const platform::Handle source = file.isKeyboard() ? platform::stdinHandle : file.handle;
  platform::Status status = os().read(source, std::span(file.buffer.data(), file.bufferSize), got);
  if (!status.ok()) {
    failure::raiseForFailure(status, transferError(file),
                             sourceCause(file.typedName, file.characterDevice));
  }
  if (got == 0) {
    file.moreData = false;
    return false;
  }
  file.fillCount = static_cast<uint16_t>(std::min<std::size_t>(got, file.bufferSize));
  file.buffer[file.fillCount] = scanStop;
  file.readPosition = 0;
  return true;
}

std::optional<uint8_t> takeByteSlowly(SourceFile& file) {
  if (!file.moreData) return std::nullopt;
  if (file.readPosition == file.fillCount && !refill(file)) return std::nullopt;
  uint8_t byte = file.buffer[file.readPosition++];
  if (byte == endOfData && file.endsAt26) {
    // The 26 stays unread: nothing after it is data.
    --file.readPosition;
    file.moreData = false;
    return std::nullopt;
  }
  return byte;
}

}  // namespace srcpage::input
