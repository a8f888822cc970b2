// The usual line of the DOS reading, handed out in place: bytes without a
// rule, then 13 and 10, all in the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "input/FileBytes.h"
#include "input/FileTable.h"
#include "rules/ByteScan.h"

namespace srcpage::input {

// The bytes 13, 10, 0 and 26 have rules of their own, and all lie below 27.
inline constexpr uint8_t firstWithoutRule = 27;
static_assert(scanStop < firstWithoutRule, "the stop ends every run of bytes without a rule");

// Where the first byte with a rule stands from the read position on: the
// bytes before it, each 27 or above, takeByte would hand out as they are
// and the line would store. The stop after the buffer's bytes is one.
[[gnu::always_inline]] inline std::size_t firstWithRule(const SourceFile& file) {
  return file.readPosition +
         rules::bytesBeforeFirstBelow<firstWithoutRule>(file.buffer.data() + file.readPosition);
}

// Whether a 13 and 10 end the line at end, both in the buffer: the stop at
// the fill's end is neither, and end lies at or before it.
[[gnu::always_inline]] inline bool usualLineEnd(const SourceFile& file, std::size_t end) {
  return file.buffer[end] == carriageReturn && file.buffer[end + 1] == lineFeed;
}

// The usual DOS line, as a view of the buffer, valid until the next read:
// bytes without a rule, fewer than the limit, then 13 and 10, all in the
// buffer, on a path's file with data still to come; false, and nothing
// read, when it is none.
[[gnu::always_inline]] inline bool readUsualDosLine(SourceFile& file, std::string_view& line) {
  if (!file.moreData || file.channel != pathChannel) return false;
  const std::size_t end = firstWithRule(file);
  const std::size_t count = end - file.readPosition;
  if (count >= lineLimit || !usualLineEnd(file, end)) return false;
  line = {reinterpret_cast<const char*>(file.buffer.data() + file.readPosition), count};
  file.readPosition = static_cast<uint32_t>(end + 2);
  return true;
}

}  // namespace srcpage::input
