// Code page 437 text for characters without a glyph: the approximations the
// build took from the C library, and the glyphs that keep their byte.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "rules/Transliteration.h"
#include "rules/TransliterationTable.h"
#include "rules/Utf8CodePage437.h"

namespace srcpage::rules {
namespace {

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
    EXPECT_EQ(codePage437Text(c.character), c.text);
    if (c.character >= 0x80 && c.character <= 0x10FFFF && codePage437Byte(c.character) == '?') {
      EXPECT_EQ(codePage437Approximation(c.character), c.text);
    }
  }
}

TEST(TransliterationTest, ACharactersUtf8BytesFindItsApproximation) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\u00A9", "(C)"},    // two bytes
      {"\u2014", "--"},     // three
      {"\U0001D400", "A"},  // four
      {"\U0001F600", "?"},  // none known
      {"", "?"},            // not a character's length
      {"\xF0\x9D\x90\x80\x80", "?"},
  };
  for (const auto& [utf8, text] : cases) {
    SCOPED_TRACE(testing::PrintToString(utf8));
    EXPECT_EQ(codePage437ApproximationOfUtf8(utf8), text);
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
    EXPECT_EQ(codePage437Byte(character), '?');
    const std::string_view text = codePage437Approximation(character);
    EXPECT_NE(text, "?");
    EXPECT_LE(text.size(), longestApproximation);
    for (const char c : text) {
      EXPECT_TRUE(static_cast<uint8_t>(c) >= 32 && c != 127) << static_cast<int>(c);
    }
  }
}

}  // namespace
}  // namespace srcpage::rules
