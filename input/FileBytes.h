// Taking an open file's bytes one at a time out of its buffer, refilled from
// the operating system when it runs dry.
#pragma once

#include <cstdint>
#include <optional>

#include "input/FileTable.h"

namespace srcpage::input {

inline constexpr uint8_t carriageReturn = 13;
inline constexpr uint8_t lineFeed = 10;
inline constexpr uint8_t endOfData = 26;
inline constexpr uint8_t tab = 9;

/// The next byte after a refill, or nothing at the end of the data (the
/// operating system has no more, or a 26 where it ends the data).
[[gnu::noinline]] std::optional<uint8_t> takeByteSlowly(SourceFile& file);

/// The next byte; the usual one is already in the buffer, and not the end.
inline std::optional<uint8_t> takeByte(SourceFile& file) {
  if (file.readPosition < file.fillCount && file.moreData) {
    uint8_t byte = file.buffer[file.readPosition];
    if (byte != endOfData || !file.endsAt26) {
      ++file.readPosition;
      return byte;
    }
  }
  return takeByteSlowly(file);
}

/// Only ever right after takeByte delivered a byte, so it is still buffered.
inline void putBack(SourceFile& file) { --file.readPosition; }

}  // namespace srcpage::input
