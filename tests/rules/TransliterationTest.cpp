// Code page 437 text for characters without a glyph: the approximations the
// build took from the C library, and the glyphs that keep their byte.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "rules/Transliteration.h"
#include "rules/TransliterationTable.h"
#include "rules/Utf8CodePage437.h"

namespace srcpage::rules {
namespace {

std::string utf8(char32_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  const auto tail = [&](int shift) { return static_cast<char>(0x80 | ((c >> shift) & 0x3F)); };
  if (c < 0x800) return {static_cast<char>(0xC0 | c >> 6), tail(0)};
  if (c < 0x10000) return {static_cast<char>(0xE0 | c >> 12), tail(6), tail(0)};
  return {static_cast<char>(0xF0 | c >> 18), tail(12), tail(6), tail(0)};
}

TEST(TransliterationTest, GlyphsKeepTheirByteOthersTakeTheCLibrarysText) {
  struct Case {
    char32_t character;
    std::string text;
  };
  const Case cases[] = {
      // a glyph, or ASCII: its one byte
      {U'a', "a"},
      {U'?', "?"},
      {0x7F, "\x7F"},
      {U'\u00E9', "\x82"},  // é
      {U'\u00FC', "\x81"},  // ü
      {U'\u00BD', "\xAB"},  // ½
      {U'\u250C', "\xDA"},  // ┌
      {U'\u00A0', "\xFF"},  // no-break space
      // no glyph: an approximation, of one byte or several
      {U'\u00A9', "(C)"},
      {U'\u20AC', "EUR"},
      {U'\u00F5', "o"},  // õ: not under a locale of plain ASCII
      {U'\u0161', "s"},  // š
      {U'\u201C', "\""},
      {U'\u2014', "--"},
      {U'\u2026', "..."},
      {U'\u2022', "o"},  // •: the glyph of byte 7, which prints as a control
      {U'\u2192', "->"},
      {U'\u00BE', " 3/4 "},
      {U'\uFF21', "A"},      // fullwidth A
      {U'\U0001D400', "A"},  // mathematical bold A, four bytes in UTF-8
      {U'\u0301', ""},       // a combining mark: its letter alone
      {U'\u200B', ""},       // zero-width space
      {U'\uFEFF', ""},       // a byte-order mark, wherever it stands
      {U'\u263A', ":)"},     // ☺: the glyph of byte 1, a control
      // none: '?'
      {U'\u65E5', "?"},  // 日
      {0x80, "?"},       // a C1 control
      {U'\U0001F600', "?"},
      {0x10FFFF, "?"},
      {0x110000, "?"},  // beyond Unicode
      {0xFFFFFFFF, "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<uint32_t>(c.character));
    if (c.character > 0x10FFFF) {
      EXPECT_EQ(textWithoutGlyph(c.character), c.text);
      continue;
    }
    // Through the character's UTF-8 bytes, as a line or a name has it.
    EXPECT_EQ(codePage437FromUtf8(utf8(c.character)), c.text);
  }
}

TEST(TransliterationTest, ALineOfUtf8PrintsInCodePage437) {
  EXPECT_EQ(codePage437FromUtf8("\u00A9 \u20AC \u00F5 \u0161 \u201Cq\u201D \u2014 \u2026 \u2022 "
                                "\u2192 \u00E9 \u00BD \u250C\u2500\u2510 \u65E5\u672C"),
            "(C) EUR o s \"q\" -- ... o -> \x82 \xAB \xDA\xC4\xBF ??");
  // A decomposed é is its letter, a character of four bytes is looked up as
  // well; ill-formed bytes still pass unchanged.
  EXPECT_EQ(codePage437FromUtf8("e\u0301 \U0001D400\U0001F600 \xE2\x82"), "e A? \xE2\x82");
}

// What the build made: every entry a character without a glyph, in order for
// the search, each with a text that prints without a control byte.
TEST(TransliterationTest, TheTableHoldsOnlyCharactersWithoutAGlyph) {
  const detail::TransliterationTable& table = detail::transliterationTable;
  ASSERT_GT(table.entries.size(), 1000u);
  uint32_t previous = 0;
  for (const uint32_t entry : table.entries) {
    const char32_t character = entry >> detail::textBits;
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<uint32_t>(character));
    ASSERT_GT(character, previous >> detail::textBits);
    previous = entry;
    EXPECT_GE(character, 0x80u);
    EXPECT_LE(character, 0x10FFFFu);
    EXPECT_EQ(glyphByte(character), detail::noGlyph);
    const std::string_view text = textWithoutGlyph(character);
    EXPECT_NE(text, "?");
    EXPECT_LE(text.size(), longestTextWithoutGlyph);
    for (const char c : text) {
      EXPECT_TRUE(static_cast<uint8_t>(c) >= 32 && c != 127) << static_cast<int>(c);
    }
  }
}

}  // namespace
}  // namespace srcpage::rules
