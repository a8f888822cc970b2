// The usual line of the DOS reading, read in place: bytes without a rule,
// then 13 and 10, all in the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>

#include "failure/RunError.h"
#include "input/FileBytes.h"
#include "input/FileTable.h"
#include "rules/ByteScan.h"
#include "rules/ShortCopy.h"

namespace srcpage::input {

// The bytes 13, 10, 0 and 26 have rules of their own, and all lie below 27.
inline constexpr uint8_t firstWithoutRule = 27;
static_assert(scanStop < firstWithoutRule, "the stop ends every run of bytes without a rule");

// How many bytes from the read position on are 27 or above: takeByte would
// hand each of them out as it is, and the line would store it.
[[gnu::always_inline]] inline std::size_t ordinaryRun(const SourceFile& file) {
  if (!file.moreData) return 0;
  return rules::bytesBeforeFirstBelowInVectors<firstWithoutRule>(file.buffer.data() +
                                                                 file.readPosition);
}

namespace detail {
/// A usual line longer than the text that takes it.
[[gnu::noinline]] void takeLongerLine(std::string& target, const char* text, std::size_t run);
}  // namespace detail

// A line's bytes, all without a rule, as the text of target.
[[gnu::always_inline]] inline void takeText(std::string& target, const uint8_t* bytes,
                                            std::size_t count) {
  const char* text = reinterpret_cast<const char*>(bytes);
  if (count <= target.size()) {
    // Within the text's own bytes: copied over them, the rest cut off.
    rules::copyShort(target.data(), text, count);
    target.erase(count);
  } else {
    detail::takeLongerLine(target, text, count);
  }
}

// Whether a 13 and 10 end the line at end, both in the buffer.
[[gnu::always_inline]] inline bool usualLineEnd(const SourceFile& file, std::size_t end) {
  return end + 1 < file.fillCount && file.buffer[end] == carriageReturn &&
         file.buffer[end + 1] == lineFeed;
}

// The usual DOS line: bytes without a rule, then 13 and 10, all in the
// buffer; false, and nothing read, when it is none. end becomes the place of
// the line's first byte with a rule (the stop at the buffer's end is one).
[[gnu::always_inline]] inline bool readUsualDosLine(SourceFile& file, std::string& target,
                                                    std::size_t& end, std::source_location site) {
  if (!file.moreData || file.channel != pathChannel) return false;
  end = file.readPosition + ordinaryRun(file);
  if (!usualLineEnd(file, end)) return false;
  const std::size_t count = end - file.readPosition;
  // A longer text than the target's may fail for want of memory.
  if (count > target.size()) failure::noteCallSite(site);
  takeText(target, file.buffer.data() + file.readPosition, count);
  file.readPosition = static_cast<uint16_t>(end + 2);
  return true;
}

}  // namespace srcpage::input
