#include "input/UnixLines.h"

#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>

#include "input/FileBytes.h"
#include "platform/ByteScan.h"
#include "rules/Utf8CodePage437.h"
#include "runtime/RunError.h"

namespace srcpage::input {

namespace {

namespace code = runtime::errorCode;

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t tabStop = 8;

// The bytes 0, 9, 10 and 13 end a run of the collection; so do the few other
// control bytes below 14, which are stored one by one.
constexpr uint8_t firstOfRun = 14;
static_assert(scanStop < firstOfRun, "the stop ends every run of the collection");

// The raw line, kept from line to line so that it keeps its storage.
std::string rawLine;

void storeRaw(std::string& raw, const uint8_t* bytes, std::size_t count) {
  try {
    raw.append(reinterpret_cast<const char*>(bytes), count);
  } catch (const std::bad_alloc&) {
    runtime::raise(code::outOfStringSpace);
  }
  if (raw.size() >= lineLimit) runtime::raise(code::illegalFunctionCall);
}

// How many bytes from the start of text stand in the line as they are: all
// but 0, 9 and 128 to 255.
std::size_t plainPrefix(std::string_view text) {
  using namespace platform::byteScan;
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

void unixLineText(std::string_view raw, bool firstLine, std::string& target) {
  if (firstLine && raw.starts_with(byteOrderMark)) raw.remove_prefix(byteOrderMark.size());
  try {
    std::size_t plain = plainPrefix(raw);
    target.assign(raw.data(), plain);
    raw.remove_prefix(plain);
    while (!raw.empty()) {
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
      plain = plainPrefix(raw);
      target.append(raw.data(), plain);
      raw.remove_prefix(plain);
    }
  } catch (const std::bad_alloc&) {
    runtime::raise(code::outOfStringSpace);
  } catch (const std::length_error&) {
    runtime::raise(code::outOfStringSpace);
  }
}

void readUnixLine(SourceFile& file, std::string& target) {
  if (!takeByte(file)) runtime::raise(code::inputPastEndOfFile);
  putBack(file);

  std::string& raw = rawLine;
  raw.clear();
  for (;;) {
    if (file.moreData) {
      const uint8_t* at = file.buffer.data() + file.readPosition;
      const std::size_t run = platform::bytesBeforeFirstBelow<firstOfRun>(at);
      if (run > 0) {
        storeRaw(raw, at, run);
        file.readPosition = static_cast<uint16_t>(file.readPosition + run);
      }
    }
    std::optional<uint8_t> byte = takeByte(file);
    if (!byte || *byte == lineFeed) break;
    if (*byte == carriageReturn) {
      std::optional<uint8_t> next = takeByte(file);
      if (next && *next != lineFeed) putBack(file);
      break;
    }
    storeRaw(raw, &*byte, 1);
  }
  unixLineText(raw, file.firstLine, target);
  file.firstLine = false;
}

}  // namespace srcpage::input
