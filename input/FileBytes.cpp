// Refilling an open file's buffer when the byte-wise taking runs dry.
#include "input/FileBytes.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "failure/StatusErrors.h"

namespace srcpage::input {

namespace {

// One block from the operating system into the buffer from start on; false,
// with no more data from now on, when none came.
[[gnu::always_inline]] inline bool readBlock(SourceFile& file, std::size_t start) {
  using platform::os;
  std::size_t got = 0;
  const platform::Handle source = file.isKeyboard() ? platform::stdinHandle : file.handle;
  platform::Status status =
      os().read(source, std::span(file.buffer.data() + start, file.bufferSize), got);
  if (!status.ok()) {
    failure::raiseForFailure(status, transferError(file),
                             sourceCause(file.typedName, file.characterDevice));
  }
  if (got == 0) {
    file.moreData = false;
    return false;
  }
  file.fillCount = static_cast<uint32_t>(start + std::min<std::size_t>(got, file.bufferSize));
  file.buffer[file.fillCount] = scanStop;
  file.readPosition = static_cast<uint32_t>(start);
  return true;
}

}  // namespace

bool refill(SourceFile& file) { return readBlock(file, 0); }

bool refillKeepingRest(SourceFile& file) {
  const std::size_t rest = file.fillCount - file.readPosition;
  const std::size_t start = file.bufferSize;
  uint8_t* const keptAt = file.buffer.data() + start - rest;
  const uint8_t* const restAt = file.buffer.data() + file.readPosition;
  // A block at the buffer's start already ends where the next one begins.
  if (restAt != keptAt) std::memmove(keptAt, restAt, rest);
  const bool came = readBlock(file, start);
  if (!came) {
    file.fillCount = static_cast<uint32_t>(start);
    file.buffer[start] = scanStop;  // after the kept bytes, as after any fill
  }
  file.readPosition = static_cast<uint32_t>(start - rest);
  return came;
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
