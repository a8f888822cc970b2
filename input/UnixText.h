// The one maker of a Unix line's text: its bytes, up to the line end, as the
// printer's code page 437 text. UTF-8 characters become their glyphs' bytes,
// tabs blanks up to the next stop of the text, zero bytes vanish; every
// other byte stands as it is.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "input/FileBytes.h"
#include "input/FileTable.h"
#include "rules/ByteScan.h"
#include "rules/Utf8CodePage437.h"

namespace srcpage::input::unixText {

inline constexpr std::size_t tabStop = 8;

// The bytes from 14 to 127 stand in a line as they are. Those below have
// rules (0, 9, 10, 13) or are taken one by one; those above are UTF-8.
inline constexpr uint8_t firstOfRun = 14;
static_assert(scanStop < firstOfRun, "the stop ends every run of the maker");

// The text is made here: room for a tab's blanks, or the longest text of a
// character without a glyph, for every byte of two of the longest blocks
// (a line and the block kept before it), and the 16 bytes a round writes
// ahead.
inline constexpr std::size_t textRoom =
    2 * regularFileBlockSize * std::max(tabStop, rules::longestTextWithoutGlyph) + 16;
static_assert(lineLimit <= 2 * regularFileBlockSize, "a line of bytes collected fits too");
extern char text[textRoom];

// Where a pass stopped: at the byte in, with the text made up to out.
struct Pass {
  const uint8_t* in;
  char* out;
};

inline std::string_view madeText(const Pass& pass) {
  return {text, static_cast<std::size_t>(pass.out - text)};
}

// A UTF-8 character, or a byte of none, at in as its code page 437 text at
// out; false, and nothing taken, when the sequence its lead begins runs
// past end while more data may follow.
[[gnu::always_inline]] inline bool takeCharacter(Pass& pass, const uint8_t* end, bool dataEnds) {
  // The two-byte characters with a glyph, the most common, first. The
  // second byte is never past the stop, a zero, so it lies within the buffer.
  if (rules::isTwoByteCharacter(pass.in[0], pass.in[1])) {
    const uint8_t glyph = rules::glyphByte(rules::twoByteCharacter(pass.in[0], pass.in[1]));
    if (glyph != rules::detail::noGlyph) {
      *pass.out++ = static_cast<char>(glyph);
      pass.in += 2;
      return true;
    }
  }
  const auto left = static_cast<std::size_t>(end - pass.in);
  const std::size_t size = rules::sequenceLength(*pass.in);
  if (size > left && !dataEnds) return false;
  const rules::Utf8Step step = rules::utf8Step(
      std::string_view(reinterpret_cast<const char*>(pass.in), std::min(size, left)));
  pass.out += rules::putCodePage437(step, pass.out);
  pass.in += step.length;
  return true;
}

// The line's text from pass on, up to a byte that only the caller takes: a
// line feed, a carriage return, the stop at end (a zero after the line's
// bytes, with 15 readable bytes after it), or a UTF-8 sequence that end
// cuts while more data may follow. The text is made from the start of text.
[[gnu::always_inline]] inline Pass makeText(Pass pass, const uint8_t* end, bool dataEnds) {
  for (;;) {
    // Sixteen bytes a round, copied as they stand; those before the first
    // that does not stand as it is are taken. The stop at end is one, so
    // no round reads past the words after it.
    const uint32_t marks = rules::copySixteenMarkingSignedBelow<firstOfRun>(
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
    if (byte == lineFeed || byte == carriageReturn) return pass;
    if (byte >= 0x80) {
      // Characters of a word follow each other: taken without a round.
      do {
        if (!takeCharacter(pass, end, dataEnds)) return pass;
      } while (*pass.in >= 0x80);
    } else if (byte == tab) {
      // Blanks up to the next stop of the text.
      std::memcpy(pass.out, "        ", tabStop);
      pass.out += tabStop - static_cast<std::size_t>(pass.out - text) % tabStop;
      ++pass.in;
    } else if (byte == 0) {
      if (pass.in == end) return pass;
      ++pass.in;
    } else {
      *pass.out++ = static_cast<char>(byte);
      ++pass.in;
    }
  }
}

// The text of a line whose bytes start at in, as makeText gives it; a
// file's first line loses a byte-order mark that lies whole before end.
[[gnu::always_inline]] inline Pass makeLineText(const uint8_t* in, const uint8_t* end,
                                                bool firstLine, bool dataEnds) {
  constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
  if (firstLine && static_cast<std::size_t>(end - in) >= byteOrderMark.size() &&
      std::memcmp(in, byteOrderMark.data(), byteOrderMark.size()) == 0) {
    in += byteOrderMark.size();
  }
  Pass pass{in, text};
  // The tabs that indent the line, a whole stop each, ahead of the rounds:
  // most of a source file's tabs stand there.
  while (*pass.in == tab) {
    std::memcpy(pass.out, "        ", tabStop);
    pass.out += tabStop;
    ++pass.in;
  }
  return makeText(pass, end, dataEnds);
}

}  // namespace srcpage::input::unixText
