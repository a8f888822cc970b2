// The end test and the line reading of an open file, in its reading: DOS,
// Unix, or the one its first line end decides.
#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>

#include "failure/RunError.h"
#include "input/FileBytes.h"
#include "input/FileTable.h"
#include "input/SourceFile.h"
#include "input/UnixLines.h"
#include "input/UsualDosLine.h"

namespace srcpage::input {

namespace {

namespace code = failure::errorCode;

constexpr std::size_t pieceSize = 255;
// The length at which a DOS line is refused while it goes on: a whole piece
// past the limit, which the join that would take it in refuses.
constexpr std::size_t firstRefusedPieces = (lineLimit + pieceSize - 1) / pieceSize * pieceSize;
static_assert(lineLimit < firstRefusedPieces, "a first line within the limit is never refused");

// The DOS line being read byte by byte, and the first line of a file; kept
// from line to line so that it keeps its storage.
std::string lineBeingRead;
// Whether the DOS line in lineBeingRead has met its end: a line too long is
// then as long as what it stored.
bool lineComplete = false;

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

  /// The line has met its end.
  void finish() const {
    lineComplete = true;
    if (text_.size() >= lineLimit) failure::raise(code::illegalFunctionCall);
  }

 private:
  void checkLength() const {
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

// How many bytes from the read position on takeByte would hand out as they
// are and a DOS line would store: none once the data has ended.
std::size_t ordinaryRun(const SourceFile& file) {
  return file.moreData ? firstWithRule(file) - file.readPosition : 0;
}

// The rest of a DOS line after what lineBeingRead holds, by the rules byte
// for byte.
std::string_view collectDosLine(SourceFile& file) {
  lineComplete = false;
  LineCollector line(lineBeingRead);
  bool endedByReturn = false;
  // Zero bytes vanish, so a return after "line feed, zero" still follows
  // the stored line feed.
  bool lastStoredLineFeed = false;
  for (;;) {
    // The bytes that need no rule are stored in one run, as they would be
    // one by one.
    if (const std::size_t run = ordinaryRun(file); run > 0) {
      // Taken before it is stored, so that a line too long goes on after it.
      const uint8_t* bytes = file.buffer.data() + file.readPosition;
      file.readPosition = static_cast<uint32_t>(file.readPosition + run);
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
  return lineBeingRead;
}

// Whether the DOS line at the read position, its first byte with a rule at
// end, may be a usual one that the block's edge cuts: fewer bytes than the
// limit without a rule up to the edge, or up to a 13 right before it, and
// no more than the next refill can keep.
bool cutByTheBlocksEdge(const SourceFile& file, std::size_t end) {
  if (!file.moreData || file.channel != pathChannel) return false;
  if (file.fillCount - file.readPosition > file.bufferSize) return false;
  if (end - file.readPosition >= lineLimit) return false;
  return end == file.fillCount || (end + 1 == file.fillCount && file.buffer[end] == carriageReturn);
}

// A DOS line off the usual way, which readLine has just tried: one that
// the block's edge cuts is kept whole and read again, as the usual one where
// it is; the end of the data ends it; any other is read byte by byte by the
// rules.
std::string_view readDosLine(SourceFile& file) {
  for (std::size_t end = firstWithRule(file); cutByTheBlocksEdge(file, end);
       end = firstWithRule(file)) {
    std::string_view line;
    const std::size_t kept = end - file.readPosition;  // the bytes without a rule
    const bool returnKept = end < file.fillCount;
    if (!refillKeepingRest(file)) {
      if (kept == 0 && !returnKept) failure::raise(code::inputPastEndOfFile);
      line = {reinterpret_cast<const char*>(file.buffer.data() + file.readPosition), kept};
      file.readPosition = file.fillCount;
      return line;
    }
    if (readUsualDosLine(file, line)) return line;
  }
  // The byte taken and put back stays in the buffer.
  if (!takeByte(file)) failure::raise(code::inputPastEndOfFile);
  putBack(file);
  lineBeingRead.clear();
  return collectDosLine(file);
}

// The first line of a file whose first line end decides its reading: a
// lone line feed makes it Unix, whatever bytes come before; anything else
// (a carriage return, the end of the data, no line end within the Unix
// reading's limit) DOS, where a 26 before it ends the data.
std::string_view readFirstLine(SourceFile& file) {
  if (!takeByte(file)) failure::raise(code::inputPastEndOfFile);
  putBack(file);

  lineComplete = false;
  // A 26 is ordinary until the reading is known.
  const bool dosEndsAt26 = file.endsAt26;
  file.endsAt26 = false;
  std::string& raw = lineBeingRead;
  raw.clear();
  // Stored as a DOS line is, which it may go on as; within the limit the
  // collector refuses no length.
  LineCollector line(raw);
  int end = -1;  // the byte that ended the line; -1 for none, or the end of the data
  bool ended = false;
  while (raw.size() < lineLimit) {
    const std::size_t run = std::min(ordinaryRun(file), lineLimit - raw.size());
    line.store(file.buffer.data() + file.readPosition, run);
    file.readPosition = static_cast<uint32_t>(file.readPosition + run);
    if (raw.size() == lineLimit) break;
    const std::optional<uint8_t> byte = takeByte(file);
    if (!byte || *byte == carriageReturn || *byte == lineFeed) {
      if (byte) end = *byte;
      ended = true;
      break;
    }
    line.store(*byte);
  }

  if (end == lineFeed) {
    file.reading = TextReading::unix;
    return unixLineText(raw);
  }
  file.reading = TextReading::dos;
  file.endsAt26 = dosEndsAt26;
  if (const std::size_t at = raw.find('\x1a'); dosEndsAt26 && at != std::string::npos) {
    // The data ended there: nothing after the 26 is read as a line.
    raw.resize(at);
    file.moreData = false;
    ended = true;
    end = -1;
  }
  std::erase(raw, '\0');
  // No line end within the Unix reading's limit: the line goes on by the
  // DOS rules.
  if (!ended) return collectDosLine(file);
  if (end == carriageReturn) skipLineFeed(file);
  line.finish();
  return lineBeingRead;
}

// The facts of a line too long for a text. A DOS line of a disk file is
// measured on to its end, up to a bound (a device could wait for ever), from
// what the reading stored; the Unix reading's limit is known as such.
failure::Cause longLineCause(SourceFile& file) {
  constexpr std::size_t measureLimit = 64u << 20;
  failure::Cause cause = failure::causeOf(failure::Subject::longLine, file.typedName);
  cause.lineNumber = file.lineNumber;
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
    // By the same rules as the line's own bytes, unless its end was met.
    while (!lineComplete) {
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

}  // namespace

std::string_view detail::readNextLine(int16_t fileNumber, Here site) {
  failure::noteCallSite(site);
  SourceFile& file = fileNumbered(fileNumber);
  try {
    switch (file.reading) {
      case TextReading::dos:
        return readDosLine(file);
      case TextReading::unix:
        return readUnixLine(file);
      case TextReading::byFirstLineEnd:
        break;
    }
    return readFirstLine(file);
  } catch (failure::RunError& error) {
    // A line too long gets its facts on the way out.
    const bool tooLong = error.code == code::illegalFunctionCall &&
                         error.cause.subject == failure::Subject::none && !file.isKeyboard();
    if (tooLong) error.cause = longLineCause(file);
    throw;
  }
}

int16_t detail::atEndOfFileSlowly(SourceFile& file) {
  if (file.isKeyboard()) {
    failure::raise(code::illegalFunctionCall, sourceCause(file.typedName, true));
  }
  if (!file.moreData || !takeByte(file)) return -1;
  putBack(file);
  return 0;
}

}  // namespace srcpage::input
