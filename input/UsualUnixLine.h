// The usual line of a Unix file in one pass over the buffer: inline, so
// that the line reading makes it without a call.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "input/FileBytes.h"
#include "input/FileTable.h"
#include "rules/ByteScan.h"
#include "rules/ShortCopy.h"
#include "rules/Utf8CodePage437.h"

namespace srcpage::input {

namespace usualUnixLine {

inline constexpr std::size_t tabStop = 8;

// The bytes from 14 to 127 stand in a line as they are. Those below have
// rules (0, 9, 10, 13) or are taken one by one; those above are UTF-8.
inline constexpr uint8_t firstOfRun = 14;
static_assert(scanStop < firstOfRun, "the stop ends every run of the collection");

// The bytes of the UTF-8 sequence a lead byte begins: 1 when it begins none.
inline std::size_t sequenceLength(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// The text of a usual line is made here first: a line of at most two
// blocks of usualBlock bytes, each at most a tab's 8 blanks, and the 16
// bytes that a round writes ahead.
inline constexpr std::size_t usualBlock = diskBufferSize;
static_assert(deviceBufferSize <= usualBlock, "no block is longer than the usual one");
inline constexpr std::size_t usualTextRoom = 2 * usualBlock * tabStop + 16;
extern char usualText[usualTextRoom];

// A text longer than the one that takes it, by the library's copy: called
// last, so that the pass keeps no registers for it, and with target second,
// where the line reading has it.
[[gnu::noinline]] bool takeLongerText(std::size_t length, std::string& target);

// The text made, of length bytes, into target; true.
[[gnu::always_inline]] inline bool takeText(std::string& target, std::size_t length) {
  if (length > target.size()) return takeLongerText(length, target);
  // Within the text's own bytes: copied over them, the rest cut off.
  rules::copyShort(target.data(), usualText, length);
  target.erase(length);
  return true;
}

// Where a pass over the buffer stopped: at the byte in, with the text made
// up to out.
struct Pass {
  const uint8_t* in;
  char* out;
};

// A UTF-8 character, or an ill-formed byte, at in as its code page 437 byte
// at out; false, and nothing taken, when the sequence its lead begins runs
// past end.
[[gnu::always_inline]] inline bool takeCharacter(Pass& pass, const uint8_t* end) {
  // The two-byte characters, the most common, first. Their second byte is
  // never the stop, a zero, so it lies within the buffer.
  if (rules::isTwoByteCharacter(pass.in[0], pass.in[1])) {
    *pass.out++ = static_cast<char>(rules::codePage437OfTwoBytes(pass.in[0], pass.in[1]));
    pass.in += 2;
    return true;
  }
  const std::size_t size = sequenceLength(*pass.in);
  if (size > static_cast<std::size_t>(end - pass.in)) return false;
  const rules::Utf8Step step =
      rules::codePage437Step(std::string_view(reinterpret_cast<const char*>(pass.in), size));
  *pass.out++ = static_cast<char>(step.byte);
  pass.in += step.length;
  return true;
}

// The line's bytes from pass on made text, up to a byte that only the
// caller takes: a line feed, a carriage return, the stop at end after the
// buffer's bytes, a UTF-8 sequence that end cuts.
[[gnu::always_inline]] inline Pass makeUsualText(Pass pass, const uint8_t* end) {
  for (;;) {
    // Sixteen bytes a round, copied as they stand; those before the first
    // that does not stand as it is are taken. The stop at end is one, so
    // no round reads past the words after it.
    const uint32_t marks = rules::byteScan::copySixteenMarkingSignedBelow<firstOfRun>(
        reinterpret_cast<uint8_t*>(pass.out), pass.in);
    if (marks == 0) {
      pass.in += 16;
      pass.out += 16;
      continue;
    }
    const auto plain = static_cast<std::size_t>(std::countr_zero(marks));
    pass.in += plain;
    pass.out += plain;
    const uint8_t byte = *pass.in;
    if (byte == lineFeed) return pass;
    if (byte >= 0x80) {
      // Characters of a word follow each other: taken without a round.
      do {
        if (!takeCharacter(pass, end)) return pass;
      } while (*pass.in >= 0x80);
    } else if (byte == tab) {
      // Blanks up to the next stop of the text.
      std::memcpy(pass.out, "        ", tabStop);
      pass.out += tabStop - static_cast<std::size_t>(pass.out - usualText) % tabStop;
      ++pass.in;
    } else if (byte == carriageReturn) {
      return pass;
    } else if (byte == 0) {
      if (pass.in == end) return pass;
      ++pass.in;
    } else {
      *pass.out++ = static_cast<char>(byte);
      ++pass.in;
    }
  }
}

// The line's text is complete at out; its line end, of endLength bytes,
// at in. True.
[[gnu::always_inline]] inline bool endLine(SourceFile& file, std::string& target, Pass pass,
                                           std::size_t endLength) {
  file.readPosition = static_cast<uint16_t>(pass.in + endLength - file.buffer.data());
  return takeText(target, static_cast<std::size_t>(pass.out - usualText));
}

// A usual line whose pass stopped at anything but a line feed: a carriage
// return, the buffer's end, a character cut by it. The line goes on once
// into the next block; false, and nothing read, when it gives up before
// that.
[[gnu::noinline]] bool endUsualLineOtherwise(SourceFile& file, std::string& target, Pass pass);

// Whether the pass may read the line at the read position: a later line
// than the first (its byte-order mark is the slow way's), data still to
// come. No block is longer than usualBlock bytes.
[[gnu::always_inline]] inline bool passFits(const SourceFile& file) {
  return file.moreData && !file.firstLine;
}

// The pass over the line at the read position, up to the byte that only
// the caller takes (see makeUsualText).
[[gnu::always_inline]] inline Pass passOverLine(const SourceFile& file) {
  const uint8_t* const bytes = file.buffer.data();
  Pass pass{bytes + file.readPosition, usualText};
  // The tabs that indent the line, a whole stop each, ahead of the rounds:
  // most of a source file's tabs stand there.
  while (*pass.in == tab) {
    std::memcpy(pass.out, "        ", tabStop);
    pass.out += tabStop;
    ++pass.in;
  }
  return makeUsualText(pass, bytes + file.fillCount);
}

}  // namespace usualUnixLine

}  // namespace srcpage::input
