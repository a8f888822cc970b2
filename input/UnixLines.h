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

/// Takes the line whose text a pass made from the read position on, up to
/// the maker's stop at pass.in, with its line end when that lies before end:
/// a line feed, a carriage return and line feed, a carriage return before
/// another byte. false, and nothing taken, where end cuts the line (at the
/// stop, in a character, or right after a carriage return).
[[gnu::always_inline]] inline bool takeLine(SourceFile& file, Pass pass, const uint8_t* end) {
  std::size_t endLength = 1;
  if (pass.stop != lineFeed) [[unlikely]] {
    if (pass.stop != carriageReturn || pass.in + 1 == end) return false;
    if (pass.in[1] == lineFeed) endLength = 2;
  }
  file.readPosition = static_cast<uint32_t>(pass.in + endLength - file.buffer.data());
  return true;
}

}  // namespace unixText

/// The usual Unix line, as a view of its text, valid until the next read:
/// not the file's first line, its line end in the buffer, fewer bytes than
/// the limit; false, and nothing read, when it is none. No test of the data's
/// end: the reading takes every buffered byte before it learns that the data
/// has ended, so then the buffer is used up and its stop ends the pass at once.
[[gnu::always_inline]] inline bool readUsualUnixLine(SourceFile& file, std::string_view& line) {
  if (file.firstLine) return false;
  const uint8_t* const start = file.buffer.data() + file.readPosition;
  const uint8_t* const end = file.buffer.data() + file.fillCount;
  const unixText::Pass pass = unixText::makeLineText(start, end, false);
  // Its parts taken apart at once: the compiler keeps them in registers
  // rather than the pass in memory.
  const uint8_t* const lineEnd = pass.in;
  char* const textEnd = pass.out;
  const uint8_t stop = pass.stop;
  if (static_cast<std::size_t>(lineEnd - start) >= lineLimit) return false;
  if (!unixText::takeLine(file, {lineEnd, textEnd, stop}, end)) return false;
  line = {unixText::text, static_cast<std::size_t>(textEnd - unixText::text)};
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
