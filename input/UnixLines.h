// The Unix reading of a source file: a line ends at a line feed, a carriage
// return and line feed, or a lone carriage return; its text is made by the
// one maker (input/UnixText.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "input/FileBytes.h"
#include "input/FileTable.h"
#include "input/UnixText.h"

namespace srcpage::input {

namespace unixText {

/// The bytes of the line end at the maker's stop, at pass.in, when they lie
/// before end: a line feed, a carriage return and line feed, a carriage
/// return before another byte. 0 where end cuts the line (at the stop, in a
/// character, or right after a carriage return).
[[gnu::always_inline]] inline std::size_t lineEndLength(const Pass& pass, const uint8_t* end) {
  if (pass.stop == lineFeed) [[likely]]
    return 1;
  if (pass.stop != carriageReturn || pass.in + 1 == end) return 0;
  return pass.in[1] == lineFeed ? 2 : 1;
}

/// Takes the line whose text a pass made from the read position on, with
/// its line end of endLength bytes at pass.in.
[[gnu::always_inline]] inline void takeLine(SourceFile& file, const Pass& pass,
                                            std::size_t endLength) {
  file.readPosition = static_cast<uint32_t>(pass.in + endLength - file.buffer.data());
}

}  // namespace unixText

/// The usual Unix line, as a view of its text, valid until the next read:
/// its line end in the buffer, fewer bytes than the limit; false, and
/// nothing read, when it is none (so too before the first fill, whose
/// buffer holds the stop alone). No test of the data's
/// end: the reading takes every buffered byte before it learns that the data
/// has ended, so then the buffer is used up and its stop ends the pass at once.
[[gnu::always_inline]] inline bool readUsualUnixLine(SourceFile& file, std::string_view& line) {
  const uint8_t* const start = file.buffer.data() + file.readPosition;
  const uint8_t* const end = file.buffer.data() + file.fillCount;
  // Where the limit's bytes end, as a number: no pointer past the buffer.
  const auto limit = reinterpret_cast<uintptr_t>(start) + lineLimit;
  const unixText::Pass pass = unixText::makeLineText(start, end, false);
  // Its parts taken apart at once: the compiler keeps them in registers
  // rather than the pass in memory.
  const uint8_t* const lineEnd = pass.in;
  char* const textEnd = pass.out;
  const uint8_t stop = pass.stop;
  const std::size_t endLength = unixText::lineEndLength({lineEnd, textEnd, stop}, end);
  if (endLength == 0 || reinterpret_cast<uintptr_t>(lineEnd) >= limit) return false;
  unixText::takeLine(file, {lineEnd, textEnd, stop}, endLength);
  line = unixText::madeText({lineEnd, textEnd, stop});
  return true;
}

/// Reads the next line: a view of its text, valid until the next read. At
/// the end of the data raises 62; a line of lineLimit bytes or more of the
/// file raises 5.
std::string_view readUnixLine(SourceFile& file);

/// The text of a line whose bytes, without the line end, were collected in
/// raw (its storage serves the maker, its value stays).
std::string_view unixLineText(std::string& raw);

}  // namespace srcpage::input
