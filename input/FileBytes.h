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

/// Fills the used-up buffer anew from the operating system (the stop after
/// its bytes); false, with no more data from now on, when none came.
bool refill(SourceFile& file);

/// Refills with the bytes from the read position on kept, at most a block's
/// worth: they move to right before the new block, which comes after the
/// room for them, so that a line cut by the block's edge lies in one piece.
/// false when no byte came: no more data from now on, the kept bytes still
/// buffered from the read position on.
bool refillKeepingRest(SourceFile& file);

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
