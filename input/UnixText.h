// The one maker of a Unix line's text: its bytes, up to the line end, as the
// printer's code page 437 text. UTF-8 characters become their glyphs' bytes
// or textWithoutGlyph's text, tabs blanks up to the next stop of the text,
// zero bytes vanish; every other byte stands as it is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "input/FileBytes.h"
#include "input/FileTable.h"
#include "rules/ByteScan.h"
#include "rules/Transliteration.h"
#include "rules/Utf8CodePage437.h"

namespace srcpage::input::unixText {

inline constexpr std::size_t tabStop = 8;

// The bytes from 14 to 127 stand in a line as they are. Those below have
// rules (0, 9, 10, 13) or are taken one by one; those above are UTF-8.
inline constexpr uint8_t firstOfRun = 14;
static_assert(scanStop < firstOfRun, "the stop ends every run of the maker");

// The text is made here: room for a tab's blanks, or the longest text of a
// character without a glyph, for every byte of two of the longest blocks
// (the line's start kept from the block before, and the block), and the 16
// bytes a round writes ahead.
inline constexpr std::size_t textRoom =
    2 * regularFileBlockSize * std::max(tabStop, rules::longestTextWithoutGlyph) + 16;
static_assert(lineLimit <= 2 * regularFileBlockSize, "a line of bytes collected fits too");
extern char text[textRoom];

// Where a pass stopped: at the byte in, with the text made up to out.
struct Pass {
  const uint8_t* in;
  char* out;
  uint8_t stop = 0;  // the byte at in, where the maker stopped
};

inline std::string_view madeText(const Pass& pass) {
  return {text, static_cast<std::size_t>(pass.out - text)};
}

namespace detail {

constexpr char blanks[2 * tabStop + 1] = "                ";

// The text from pass on, up to a byte that it leaves to the caller: a line
// feed, a carriage return, the stop at end, or a byte of 128 or more that
// starts no usual character with a glyph (rules::twoByteGlyph, glyphAfterE2)
// and may start another. It calls nothing, so that its rounds keep their
// registers.
[[gnu::always_inline]] inline Pass makeText(Pass pass, const uint8_t* end) {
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
    const std::size_t plain = rules::lowestMark(marks);
    pass.in += plain;
    pass.out += plain;
    const uint8_t byte = *pass.in;
    if (byte >= 0x80) {
      // Characters of a word follow each other: taken without a round, the
      // usual ones by their bytes, and a byte that no continuation byte
      // follows as it stands: it starts none. Neither reads past the stop.
      do {
        const uint32_t pair = rules::bytePair(pass.in);
        uint8_t glyph = rules::twoByteGlyph(pair);
        std::size_t length = 2;
        if (glyph == 0) [[unlikely]] {
          glyph = rules::glyphAfterE2(pass.in, pair);
          length = 3;
          if (glyph == 0) {
            if (rules::isContinuation(static_cast<uint8_t>(pair >> 8)) || pass.in + 1 == end) {
              return {pass.in, pass.out, *pass.in};
            }
            glyph = *pass.in;
            length = 1;
          }
        }
        *pass.out++ = static_cast<char>(glyph);
        pass.in += length;
      } while (*pass.in >= 0x80);
      continue;
    }
    // Apart, so that where the caller tests for a line end again the
    // compiler knows the answer.
    if (byte == lineFeed) return {pass.in, pass.out, lineFeed};
    if (byte == carriageReturn) [[unlikely]] {
      return {pass.in, pass.out, carriageReturn};
    }
    if (byte == tab) {
      // Blanks up to the next stop of the text.
      std::memcpy(pass.out, blanks, tabStop);
      pass.out += tabStop - static_cast<std::size_t>(pass.out - text) % tabStop;
      ++pass.in;
    } else if (byte == 0) {
      if (pass.in == end) return {pass.in, pass.out, 0};
      ++pass.in;
    } else {
      *pass.out++ = static_cast<char>(byte);
      ++pass.in;
    }
  }
}

// makeText from a line's start: the tabs that indent the line take whole
// stops.
[[gnu::always_inline]] inline Pass lineText(const uint8_t* in, const uint8_t* end) {
  Pass pass{in, text};
  // The tabs that indent the line, a whole stop each, ahead of the rounds:
  // most of a source file's tabs stand there. Two stops' blanks a store,
  // the second kept for a second tab.
  while (pass.in[0] == tab) {
    std::memcpy(pass.out, blanks, 2 * tabStop);
    if (pass.in[1] != tab) {
      pass.out += tabStop;
      ++pass.in;
      break;
    }
    pass.out += 2 * tabStop;
    pass.in += 2;
  }
  return makeText(pass, end);
}

// The bytes a character that the text left takes from the line, and those
// of the text it gives: any character its text, bytes of none one as it is;
// none at all when more data, where it may follow, could still make them a
// character. Out of line: it is rare, and looks the approximation up.
struct Taken {
  uint32_t bytes;
  uint32_t textBytes;
};
Taken takeCharacter(const uint8_t* in, const uint8_t* end, char* out, bool dataEnds);

}  // namespace detail

/// The text of a line whose bytes start at in, up to a byte that only the
/// caller takes: a line feed, a carriage return, the stop at end (a zero
/// after the line's bytes, with 15 readable bytes after it), or a UTF-8
/// sequence that end may cut while more data may follow; pass.stop is that
/// byte. The text is made from the start of text.
[[gnu::always_inline]] inline Pass makeLineText(const uint8_t* in, const uint8_t* end,
                                                bool dataEnds) {
  Pass pass = detail::lineText(in, end);
  // Marked rare, or the compiler takes the rounds' registers for it.
  while (__builtin_expect(pass.stop >= 0x80, false)) {
    const detail::Taken taken = detail::takeCharacter(pass.in, end, pass.out, dataEnds);
    if (taken.bytes == 0) break;
    pass = detail::makeText({pass.in + taken.bytes, pass.out + taken.textBytes}, end);
  }
  return pass;
}

}  // namespace srcpage::input::unixText
