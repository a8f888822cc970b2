// UTF-8 into code page 437: every glyph back to its byte, the rest as its
// approximation or '?', ill-formed bytes as they are.
#include <gtest/gtest.h>

#include <string>

#include "rules/CodePage437.h"
#include "rules/Utf8CodePage437.h"

namespace srcpage::rules {
namespace {

TEST(Utf8CodePage437Test, EveryGlyphOfTheUpperHalfIsItsByte) {
  for (int byte = 128; byte < 256; ++byte) {
    std::string utf8;
    rules::appendGlyphUtf8(utf8, static_cast<uint8_t>(byte));
    SCOPED_TRACE(testing::PrintToString(utf8));
    EXPECT_EQ(codePage437FromUtf8(utf8), std::string(1, static_cast<char>(byte)));
  }
}

TEST(Utf8CodePage437Test, CharactersAndIllFormedBytes) {
  struct Case {
    std::string utf8;
    std::string bytes;
  };
  const Case cases[] = {
      {"", ""},
      {std::string("\0\t\x1b~\x7f", 5), std::string("\0\t\x1b~\x7f", 5)},  // ASCII as itself
      {"caf\xC3\xA9", "caf\x82"},
      {"\xE2\x98\xBA\xE2\x8C\x82", ":)?"},               // glyphs of bytes 1 and 127: not above 127
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", "EUR?"},          // no glyph: an approximation, or '?'
      {"\xC3", "\xC3"},                                  // cut off
      {"\xE2\x94x", "\xE2\x94x"},                        // cut off before another character
      {"\xC0\xAF\xE0\x80\xAF", "\xC0\xAF\xE0\x80\xAF"},  // overlong
      {"\xED\xA0\x80", "\xED\xA0\x80"},                  // a surrogate
      {"\xED\xBF\xBF", "\xED\xBF\xBF"},                  // the last surrogate
      {"\xEE\x80\x80", "?"},                             // the first character after them
      {"\xE2\x96\xA0\xE2\x96\xA1", "\xFE?"},             // the table's last glyph, one past it
      {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},          // beyond U+10FFFF
      {"\x80\xBF\xFE\xFF", "\x80\xBF\xFE\xFF"},          // continuation bytes and never-leads
      {"\xF4\x8F\xBF\xBF\xC2\xA0", "?\xFF"},             // the last character; no-break space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(codePage437FromUtf8(c.utf8), c.bytes);
  }
}

// The table's edge: its last glyph, and the first character past it, which
// has none and is never looked up in it.
TEST(Utf8CodePage437Test, TheGlyphTablesEdge) {
  volatile char32_t last = 0x25A0;  // kept from the compiler's reasoning on the bound
  EXPECT_EQ(glyphByte(last), 0xFE);
  EXPECT_EQ(glyphByte(last + 1), '?');
  EXPECT_EQ(glyphByte(0x10FFFF), '?');
}

// The shortcut for two-byte characters agrees with the step through any
// text at every pair of bytes.
TEST(Utf8CodePage437Test, TwoByteCharactersAsTheStepTakesThem) {
  for (int lead = 0; lead < 256; ++lead) {
    for (int next = 0; next < 256; ++next) {
      const char pair[] = {static_cast<char>(lead), static_cast<char>(next)};
      const Utf8Step step = utf8Step(std::string_view(pair, 2));
      const auto a = static_cast<uint8_t>(lead);
      const auto b = static_cast<uint8_t>(next);
      ASSERT_EQ(isTwoByteCharacter(a, b), step.length == 2) << lead << " " << next;
      if (step.length == 2) {
        ASSERT_EQ(twoByteCharacter(a, b), step.character) << lead << " " << next;
      }
    }
  }
}

}  // namespace
}  // namespace srcpage::rules
