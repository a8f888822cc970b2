// The end test and the line reading of an open file, in its reading: DOS,
// Unix, or the one its first line end decides.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>

#include "failure/RunError.h"
#include "input/FileBytes.h"
#include "input/FileTable.h"
#include "input/SourceFile.h"
#include "input/UnixLines.h"
#include "input/UsualDosLine.h"
#include "rules/ByteScan.h"
#include "rules/ShortCopy.h"

namespace srcpage::input {

namespace {

namespace code = failure::errorCode;

constexpr std::size_t pieceSize = 255;

// The line being read. It changes places with the caller's text once
// complete, so that the two keep their storage from line to line.
std::string lineBeingRead;

// A line as it grows, stored straight from the file's buffer. The text is
// joined in pieces of 255 bytes and its length checked at each join: at a
// whole piece while the line goes on, and at its end.
class LineCollector {
 public:
  /// Goes on from what text holds.
  explicit LineCollector(std::string& text) : text_(text) {}

  void store(uint8_t byte) {
    try {
      text_.push_back(static_cast<char>(byte));
    } catch (const std::bad_alloc&) {
      failure::raise(code::outOfStringSpace);
    }
    checkLength();
  }

  void store(const uint8_t* bytes, std::size_t count) {
    try {
      text_.append(reinterpret_cast<const char*>(bytes), count);
    } catch (const std::bad_alloc&) {
      failure::raise(code::outOfStringSpace);
    } catch (const std::length_error&) {
      failure::raise(code::outOfStringSpace);
    }
    checkLength();
  }

  void finish() const {
    if (text_.size() >= lineLimit) failure::raise(code::illegalFunctionCall);
  }

 private:
  // A whole piece past the limit: the join that would take it in refuses.
  void checkLength() const {
    constexpr std::size_t firstRefusedPieces = (lineLimit + pieceSize - 1) / pieceSize * pieceSize;
    if (text_.size() >= firstRefusedPieces) failure::raise(code::illegalFunctionCall);
  }

  std::string& text_;
};

// After a carriage return that ended a DOS line: a path's line feed right
// after it is skipped.
void skipLineFeed(SourceFile& file) {
  if (file.channel != pathChannel) return;
  std::optional<uint8_t> next = takeByte(file);
  if (next && *next != lineFeed) putBack(file);
}

// The rest of a DOS line after what lineBeingRead holds, by the rules byte
// for byte; run is ordinaryRun(file), already found.
void collectDosLine(SourceFile& file, std::string& target, std::size_t run) {
  LineCollector line(lineBeingRead);
  bool endedByReturn = false;
  // Zero bytes vanish, so a return after "line feed, zero" still follows
  // the stored line feed.
  bool lastStoredLineFeed = false;
  for (;; run = ordinaryRun(file)) {
    // The bytes that need no rule are stored in one run, as they would be
    // one by one.
    if (run > 0) {
      // Taken before it is stored, so that a line too long goes on after it.
      const uint8_t* bytes = file.buffer.data() + file.readPosition;
      file.readPosition = static_cast<uint16_t>(file.readPosition + run);
      line.store(bytes, run);
      lastStoredLineFeed = false;
    }
    std::optional<uint8_t> byte = takeByte(file);
    if (!byte) break;
    if (*byte == carriageReturn && !lastStoredLineFeed) {
      endedByReturn = true;
      break;
    }
    if (*byte == 0) continue;
    line.store(*byte);
    lastStoredLineFeed = *byte == lineFeed;
  }
  if (endedByReturn) skipLineFeed(file);
  line.finish();
  std::swap(target, lineBeingRead);
}

// Any DOS line; run is ordinaryRun(file) at the start, already found.
[[gnu::noinline]] void readAnyLine(SourceFile& file, std::string& target, std::size_t run) {
  // The byte taken and put back stays in the buffer: the run still holds.
  if (!takeByte(file)) failure::raise(code::inputPastEndOfFile);
  putBack(file);
  lineBeingRead.clear();
  collectDosLine(file, target, run);
}

}  // namespace

void detail::takeLongerLine(std::string& target, const char* text, std::size_t run) {
  try {
    // Cheaper than assign(), which allows for a text within itself.
    target.clear();
    target.append(text, run);
  } catch (const std::bad_alloc&) {
    failure::raise(code::outOfStringSpace);
  }
}

namespace {

// Whether the line at the read position, its first byte with a rule at end,
// may be a usual one that the block's edge cuts: bytes without a rule up to
// the edge, or up to a 13 right before it, and no more than the next refill
// can keep.
bool cutByTheBlocksEdge(const SourceFile& file, std::size_t end) {
  if (!file.moreData || file.channel != pathChannel) return false;
  if (file.fillCount - file.readPosition > file.bufferSize) return false;
  return end == file.fillCount || (end + 1 == file.fillCount && file.buffer[end] == carriageReturn);
}

// A line cut by the block's edge, its first byte with a rule at end: the
// next block comes after its start, and the whole line reads as any other.
// The end of the data ends it.
void readCrossingLine(SourceFile& file, std::string& target, std::size_t end) {
  const std::size_t kept = end - file.readPosition;  // the bytes without a rule
  const bool returnKept = end < file.fillCount;
  if (!refillKeepingRest(file)) {
    if (file.readPosition == file.fillCount) failure::raise(code::inputPastEndOfFile);
    takeText(target, file.buffer.data() + file.readPosition, kept);
    file.readPosition = file.fillCount;
    return;
  }
  // The kept bytes were scanned already: the scan goes on after them.
  std::size_t lineEnd = file.readPosition + kept;
  if (!returnKept) {
    lineEnd +=
        rules::bytesBeforeFirstBelowInVectors<firstWithoutRule>(file.buffer.data() + lineEnd);
  }
  if (usualLineEnd(file, lineEnd)) {
    takeText(target, file.buffer.data() + file.readPosition, lineEnd - file.readPosition);
    file.readPosition = static_cast<uint16_t>(lineEnd + 2);
    return;
  }
  readAnyLine(file, target, lineEnd - file.readPosition);
}

// The first line of a file whose first line end decides its reading. The
// bytes before that end read alike in both, zero bytes aside; a 26 of a
// disk file, the end of the data or a first line too long for the Unix
// reading leaves the DOS one.
void readDecidingLine(SourceFile& file, std::string& target) {
  if (!takeByte(file)) failure::raise(code::inputPastEndOfFile);
  putBack(file);

  std::string& raw = lineBeingRead;
  raw.clear();
  std::optional<uint8_t> end;  // the line end, when one came
  bool ended = false;
  while (raw.size() < lineLimit) {
    const std::size_t run = std::min(ordinaryRun(file), lineLimit - raw.size());
    try {
      raw.append(reinterpret_cast<const char*>(file.buffer.data() + file.readPosition), run);
    } catch (const std::bad_alloc&) {
      failure::raise(code::outOfStringSpace);
    }
    file.readPosition = static_cast<uint16_t>(file.readPosition + run);
    if (raw.size() == lineLimit) break;
    const std::optional<uint8_t> byte = takeByte(file);
    if (!byte || *byte == carriageReturn || *byte == lineFeed) {
      end = byte;
      ended = true;
      break;
    }
    try {
      raw.push_back(static_cast<char>(*byte));
    } catch (const std::bad_alloc&) {
      failure::raise(code::outOfStringSpace);
    }
  }

  if (end == lineFeed) {
    file.reading = TextReading::unix;
    file.endsAt26 = false;
    unixLineText(raw, true, target);
    file.firstLine = false;
    return;
  }
  file.reading = TextReading::dos;
  std::erase(raw, '\0');
  if (!ended) {
    // No line end within the Unix reading's limit: the line goes on by the
    // DOS rules.
    collectDosLine(file, target, ordinaryRun(file));
    return;
  }
  if (end == carriageReturn) skipLineFeed(file);
  LineCollector(raw).finish();
  std::swap(target, lineBeingRead);
}

[[gnu::noinline]] void readLineOtherwise(SourceFile& file, std::string& target) {
  if (file.reading == TextReading::unix) {
    readUnixLine(file, target);
  } else {
    readDecidingLine(file, target);
  }
}

}  // namespace

namespace {

// The facts of a line too long for a text. A DOS line of a disk file is
// measured on to its end, up to a bound (a device could wait for ever), from
// what the reading stored; the Unix reading's limit is known as such.
failure::Cause longLineCause(SourceFile& file) {
  constexpr std::size_t measureLimit = 64u << 20;
  failure::Cause cause = failure::causeOf(failure::Subject::longLine, file.typedName);
  cause.lineNumber = file.linesRead + 1;
  cause.deviceSource =
      file.characterDevice || file.channel != pathChannel || file.reading != TextReading::dos;
  if (file.reading != TextReading::dos || file.characterDevice) {
    cause.lineLength = lineLimit;
    cause.lengthKnown = false;
    return cause;
  }
  const std::string& stored = lineBeingRead;
  cause.lineLength = stored.size();
  cause.lineFeeds = stored.find('\n') != std::string::npos;
  bool lastStoredLineFeed = !stored.empty() && stored.back() == '\n';
  try {
    // By the same rules as the line's own bytes.
    for (;;) {
      if (cause.lineLength >= measureLimit) {
        cause.lengthKnown = false;
        break;
      }
      std::optional<uint8_t> byte = takeByte(file);
      if (!byte || (*byte == carriageReturn && !lastStoredLineFeed)) break;
      if (*byte == 0) continue;
      ++cause.lineLength;
      lastStoredLineFeed = *byte == lineFeed;
      cause.lineFeeds = cause.lineFeeds || lastStoredLineFeed;
    }
  } catch (const failure::RunError&) {
    cause.lengthKnown = false;
  }
  return cause;
}

// A line too long gets its facts on the way out of read().
template <typename Read>
void withLongLineFacts(SourceFile& file, Read read) {
  try {
    read();
  } catch (failure::RunError& error) {
    const bool tooLong = error.code == code::illegalFunctionCall &&
                         error.cause.subject == failure::Subject::none && !file.isKeyboard();
    if (tooLong) error.cause = longLineCause(file);
    throw;
  }
}

// A line off the usual path and not cut by the block's edge.
[[gnu::noinline]] void readLineSlowly(SourceFile& file, std::string& target) {
  withLongLineFacts(file, [&] {
    if (file.reading != TextReading::dos) {
      readLineOtherwise(file, target);
    } else {
      readAnyLine(file, target, ordinaryRun(file));
    }
  });
  ++file.linesRead;
}

// A usual Unix line whose pass stopped at anything but a line feed, or
// else the line the slow way.
[[gnu::noinline]] void endUnixLineOtherwise(SourceFile& file, std::string& target,
                                            usualUnixLine::Pass pass) {
  bool read = false;
  withLongLineFacts(file, [&] { read = usualUnixLine::endUsualLineOtherwise(file, target, pass); });
  if (!read) return readLineSlowly(file, target);
  ++file.linesRead;
}

}  // namespace

int16_t detail::atEndOfFileSlowly(SourceFile& file) {
  if (file.isKeyboard()) {
    failure::noteCause(sourceCause(file.typedName, true));
    failure::raise(code::illegalFunctionCall);
  }
  if (!file.moreData || !takeByte(file)) return -1;
  putBack(file);
  return 0;
}

namespace {

// Any line but the usual one of a Unix file; end as for readOtherLine.
[[gnu::noinline]] void readLineOffThePass(SourceFile& file, std::string& target, std::size_t end) {
  if (file.reading == TextReading::dos && cutByTheBlocksEdge(file, end)) {
    withLongLineFacts(file, [&] { readCrossingLine(file, target, end); });
    ++file.linesRead;
    return;
  }
  readLineSlowly(file, target);
}

}  // namespace

// The usual Unix line in one pass over the buffer, all else called last:
// apart from its own the pass keeps no registers.
void detail::readOtherLine(SourceFile& file, std::string& target, std::size_t end) {
  using namespace usualUnixLine;
  if (file.reading != TextReading::unix || !passFits(file)) {
    return readLineOffThePass(file, target, end);
  }
  const Pass pass = passOverLine(file);
  if (*pass.in != lineFeed) return endUnixLineOtherwise(file, target, pass);
  // Counted first, so that a longer text is taken by the call that ends
  // this one: only a line too long asks for the count, never a text.
  ++file.linesRead;
  endLine(file, target, pass, 1);
}

}  // namespace srcpage::input
