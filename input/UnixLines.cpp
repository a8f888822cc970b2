// Reading a line the Unix way: from the buffer where it lies whole, kept
// whole across the block's edge where it can be, byte by byte otherwise.
#include "input/UnixLines.h"

#include <new>

#include "failure/RunError.h"
#include "input/FileBytes.h"
#include "input/UnixText.h"

namespace srcpage::input {

namespace {

namespace code = failure::errorCode;
using unixText::Pass;

// Raises 5 when a line's bytes, from start on, up to its end at pass.in,
// reach the limit.
void checkLength(const uint8_t* start, const Pass& pass) {
  if (static_cast<std::size_t>(pass.in - start) >= lineLimit) {
    failure::raise(code::illegalFunctionCall);
  }
}

// The bytes of a line, collected where the buffer cannot keep it whole; kept
// from line to line so that it keeps its storage.
std::string rawLine;

// The line's bytes from the read position on, up to its end, which is
// taken (a line feed, a carriage return with the line feed after it, the
// end of the data); raises 5 at the limit.
void collectRaw(SourceFile& file, std::string& raw) {
  raw.clear();
  for (;;) {
    const std::optional<uint8_t> byte = takeByte(file);
    if (!byte || *byte == lineFeed) break;
    if (*byte == carriageReturn) {
      const std::optional<uint8_t> next = takeByte(file);
      if (next && *next != lineFeed) putBack(file);
      break;
    }
    try {
      raw.push_back(static_cast<char>(*byte));
    } catch (const std::bad_alloc&) {
      failure::raise(code::outOfStringSpace);
    }
    if (raw.size() >= lineLimit) failure::raise(code::illegalFunctionCall);
  }
}

// The text of the line from the read position on, its line end taken: from
// the buffer where its bytes lie whole, kept whole across the block's edge
// where the buffer has room, collected byte by byte otherwise.
std::string_view nextLineText(SourceFile& file) {
  for (;;) {
    const uint8_t* const start = file.buffer.data() + file.readPosition;
    const uint8_t* const end = file.buffer.data() + file.fillCount;
    const Pass pass = unixText::makeLineText(start, end, false);
    checkLength(start, pass);
    if (const std::size_t endLength = unixText::lineEndLength(pass, end); endLength != 0) {
      unixText::takeLine(file, pass, endLength);
      return unixText::madeText(pass);
    }
    // The buffer's end cuts the line (before its end, at a carriage return
    // last in it, or in a character). It stays whole when the next block
    // can come after it; else it is collected byte by byte.
    if (file.fillCount - file.readPosition > file.bufferSize) break;
    if (!refillKeepingRest(file)) {
      // The end of the data ends the line; a carriage return last in it too.
      const uint8_t* const kept = file.buffer.data() + file.readPosition;
      const Pass last = unixText::makeLineText(kept, kept + (end - start), true);
      checkLength(kept, last);
      file.readPosition = file.fillCount;
      return unixText::madeText(last);
    }
  }
  collectRaw(file, rawLine);
  return unixLineText(rawLine);
}

}  // namespace

std::string_view unixLineText(std::string& raw) {
  const std::size_t size = raw.size();
  try {
    // The maker's stop after the bytes, and the room its rounds read.
    raw.append(scanRoom, static_cast<char>(scanStop));
  } catch (const std::bad_alloc&) {
    failure::raise(code::outOfStringSpace);
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(raw.data());
  const Pass pass = unixText::makeLineText(bytes, bytes + size, true);
  raw.resize(size);
  return unixText::madeText(pass);
}

std::string_view readUnixLine(SourceFile& file) {
  // A used-up buffer is refilled first; the end of the data is no line.
  if (!file.moreData || file.readPosition == file.fillCount) {
    if (!takeByte(file)) failure::raise(code::inputPastEndOfFile);
    putBack(file);
  }
  return nextLineText(file);
}

}  // namespace srcpage::input
