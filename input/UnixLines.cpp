// Reading a line the Unix way: its ends, UTF-8 as code page 437, tabs as blanks.
#include "input/UnixLines.h"

#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>

#include "failure/RunError.h"
#include "input/FileBytes.h"
#include "input/UsualUnixLine.h"
#include "rules/ByteScan.h"
#include "rules/ShortCopy.h"
#include "rules/Utf8CodePage437.h"

namespace srcpage::input {

namespace {

namespace code = failure::errorCode;

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
using namespace usualUnixLine;

// The raw line, kept from line to line so that it keeps its storage.
std::string rawLine;

void storeRaw(std::string& raw, const uint8_t* bytes, std::size_t count) {
  try {
    raw.append(reinterpret_cast<const char*>(bytes), count);
  } catch (const std::bad_alloc&) {
    failure::raise(code::outOfStringSpace);
  }
  if (raw.size() >= lineLimit) failure::raise(code::illegalFunctionCall);
}

// How many bytes from the start of text stand in the line as they are: all
// but 0, 9 and 128 to 255.
std::size_t plainPrefix(std::string_view text) {
  using namespace rules::byteScan;
  std::size_t at = 0;
  if constexpr (wordWise) {
    for (; at + 8 <= text.size(); at += 8) {
      uint64_t word;
      std::memcpy(&word, text.data() + at, sizeof word);
      const uint64_t tabs = word ^ (ones * tab);
      // The first byte marked is the first zero, tab or byte of 128 or more;
      // a borrow only marks bytes after it.
      const uint64_t marks = (((word - ones) & ~word) | ((tabs - ones) & ~tabs) | word) & highBits;
      if (marks != 0) return at + firstMarked(marks);
    }
  }
  while (at < text.size()) {
    const auto byte = static_cast<uint8_t>(text[at]);
    if (byte == 0 || byte == tab || byte >= 0x80) break;
    ++at;
  }
  return at;
}

}  // namespace

namespace {

// The text of raw bytes after what target holds; the tabs count its columns.
void appendText(std::string_view raw, std::string& target) {
  try {
    while (!raw.empty()) {
      const std::size_t plain = plainPrefix(raw);
      target.append(raw.data(), plain);
      raw.remove_prefix(plain);
      if (raw.empty()) break;
      const auto byte = static_cast<uint8_t>(raw.front());
      if (byte == 0) {
        raw.remove_prefix(1);
      } else if (byte == tab) {
        target.append(tabStop - target.size() % tabStop, ' ');
        raw.remove_prefix(1);
      } else {
        const rules::Utf8Step step = rules::codePage437Step(raw);
        target += static_cast<char>(step.byte);
        raw.remove_prefix(step.length);
      }
    }
  } catch (const std::bad_alloc&) {
    failure::raise(code::outOfStringSpace);
  } catch (const std::length_error&) {
    failure::raise(code::outOfStringSpace);
  }
}

}  // namespace

void unixLineText(std::string_view raw, bool firstLine, std::string& target) {
  if (firstLine && raw.starts_with(byteOrderMark)) raw.remove_prefix(byteOrderMark.size());
  target.clear();
  appendText(raw, target);
}

namespace {

// Whether a byte just taken ends the line (the end of the data, a line
// feed, a carriage return with the line feed after it taken too).
bool tookLineEnd(SourceFile& file, std::optional<uint8_t> byte) {
  if (!byte || *byte == lineFeed) return true;
  if (*byte != carriageReturn) return false;
  std::optional<uint8_t> next = takeByte(file);
  if (next && *next != lineFeed) putBack(file);
  return true;
}

// The bytes up to the line end, after those raw already holds, the line end
// taken; the count raises at the limit with what came before.
void collectRaw(SourceFile& file, std::string& raw, std::size_t before) {
  for (;;) {
    if (file.moreData) {
      const uint8_t* at = file.buffer.data() + file.readPosition;
      const std::size_t run = rules::bytesBeforeFirstBelow<firstOfRun>(at);
      if (run > 0) {
        storeRaw(raw, at, run);
        file.readPosition = static_cast<uint16_t>(file.readPosition + run);
      }
    }
    std::optional<uint8_t> byte = takeByte(file);
    if (tookLineEnd(file, byte)) break;
    storeRaw(raw, &*byte, 1);
    if (before + raw.size() >= lineLimit) failure::raise(code::illegalFunctionCall);
  }
  if (before + raw.size() >= lineLimit) failure::raise(code::illegalFunctionCall);
}

// How many bytes from first on stand in the line as they are, 14 to 127,
// when a byte outside comes: the stop after the buffer's bytes is one. The
// words after it, up to 15 bytes, must be readable.
std::size_t plainRun(const uint8_t* first) {
  for (std::size_t at = 0;; at += 16) {
    // Sixteen tests a round, written so that the compiler makes them one
    // vector operation.
    uint8_t marks[16];
    for (int k = 0; k < 16; ++k) {
      marks[k] = static_cast<uint8_t>(first[at + k] - firstOfRun) >= 0x80 - firstOfRun ? 0xFF : 0;
    }
    const std::size_t place = rules::byteScan::firstOfSixteen(marks);
    if (place < 16) return at + place;
  }
}

// The text of the line straight from the buffer, one pass: the bytes that
// stand as they are in runs, the others one by one. A UTF-8 sequence that
// runs past the buffer's end leaves the rest of the line to appendText.
void transcodeFromBuffer(SourceFile& file, std::string& target) {
  target.clear();
  std::size_t taken = 0;  // the line's bytes so far
  try {
    for (;;) {
      // Within the buffer: runs and the bytes between them.
      while (file.readPosition < file.fillCount) {
        const uint8_t* at = file.buffer.data() + file.readPosition;
        const std::size_t run = plainRun(at);
        const std::size_t buffered = file.fillCount - file.readPosition;
        if (run >= buffered) {
          // Up to the buffer's end.
          target.append(reinterpret_cast<const char*>(at), buffered);
          file.readPosition = file.fillCount;
          taken += buffered;
          break;
        }
        target.append(reinterpret_cast<const char*>(at), run);
        taken += run;
        if (taken >= lineLimit) failure::raise(code::illegalFunctionCall);
        const uint8_t byte = at[run];
        file.readPosition = static_cast<uint16_t>(file.readPosition + run + 1);
        if (byte == lineFeed) return;
        if (byte == carriageReturn) {
          std::optional<uint8_t> next = takeByte(file);
          if (next && *next != lineFeed) putBack(file);
          return;
        }
        if (++taken >= lineLimit) failure::raise(code::illegalFunctionCall);
        if (byte == tab) {
          target.append(tabStop - target.size() % tabStop, ' ');
        } else if (byte < 0x80) {
          if (byte != 0) target += static_cast<char>(byte);
        } else {
          const std::size_t length = sequenceLength(byte);
          if (length - 1 > buffered - run - 1) {
            // Cut by the buffer's end: the rest of the line is read raw first.
            std::string& raw = rawLine;
            raw.assign(1, static_cast<char>(byte));
            collectRaw(file, raw, taken - 1);
            appendText(raw, target);
            return;
          }
          const rules::Utf8Step step = rules::codePage437Step(
              std::string_view(reinterpret_cast<const char*>(at) + run, length));
          target += static_cast<char>(step.byte);
          file.readPosition = static_cast<uint16_t>(file.readPosition + step.length - 1);
          taken += step.length - 1;
        }
        if (taken >= lineLimit) failure::raise(code::illegalFunctionCall);
      }
      if (taken >= lineLimit) failure::raise(code::illegalFunctionCall);
      // The buffer is used up: one byte through a refill, then on.
      std::optional<uint8_t> byte = takeByte(file);
      if (tookLineEnd(file, byte)) return;
      putBack(file);
    }
  } catch (const std::bad_alloc&) {
    failure::raise(code::outOfStringSpace);
  } catch (const std::length_error&) {
    failure::raise(code::outOfStringSpace);
  }
}

// A line that the one pass gives up after a refill: the text made so far,
// then the rest read raw and made text after it; taken is the line's bytes
// read so far.
[[gnu::noinline]] void finishLine(SourceFile& file, std::string& target, std::size_t length,
                                  std::size_t taken) {
  takeText(target, length);
  std::string& raw = rawLine;
  raw.clear();
  collectRaw(file, raw, taken);
  appendText(raw, target);
}

}  // namespace

char usualUnixLine::usualText[usualUnixLine::usualTextRoom];

bool usualUnixLine::endUsualLineOtherwise(SourceFile& file, std::string& target, Pass pass) {
  const uint8_t* const bytes = file.buffer.data();
  const uint8_t* end = bytes + file.fillCount;
  bool refilled = false;
  std::size_t before = 0;  // the line's bytes in the block before
  for (;;) {
    if (pass.in == end) {
      if (refilled) break;
      before = static_cast<std::size_t>(end - (bytes + file.readPosition));
      file.readPosition = file.fillCount;
      if (!refill(file)) {
        // The end of the data ends the line.
        return takeText(target, static_cast<std::size_t>(pass.out - usualText));
      }
      refilled = true;
      end = bytes + file.fillCount;
      pass.in = bytes;
      pass = makeUsualText(pass, end);
      continue;
    }
    if (*pass.in == lineFeed) return endLine(file, target, pass, 1);
    // A carriage return, whose line feed may lie in the next block, or a
    // character cut by the buffer's end.
    if (*pass.in != carriageReturn || pass.in + 1 == end) break;
    return endLine(file, target, pass, pass.in[1] == lineFeed ? 2 : 1);
  }
  // Before a refill nothing is read yet; after it, the line is finished
  // the slow way.
  if (!refilled) return false;
  file.readPosition = static_cast<uint16_t>(pass.in - bytes);
  finishLine(file, target, static_cast<std::size_t>(pass.out - usualText),
             before + file.readPosition);
  return true;
}

bool usualUnixLine::takeLongerText(std::size_t length, std::string& target) {
  try {
    // Cheaper than assign(), which allows for a text within itself.
    target.clear();
    target.append(usualText, length);
  } catch (const std::bad_alloc&) {
    failure::raise(code::outOfStringSpace);
  }
  return true;
}

void readUnixLine(SourceFile& file, std::string& target) {
  if (!takeByte(file)) failure::raise(code::inputPastEndOfFile);
  putBack(file);

  if (file.firstLine) {
    // A byte-order mark may start it: read raw, then made text.
    rawLine.clear();
    collectRaw(file, rawLine, 0);
    unixLineText(rawLine, true, target);
    file.firstLine = false;
    return;
  }
  transcodeFromBuffer(file, target);
}

}  // namespace srcpage::input
