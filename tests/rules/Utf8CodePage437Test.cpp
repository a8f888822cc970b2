// UTF-8 into code page 437: every glyph back to its byte, the rest as its
// approximation or '?', ill-formed bytes as they are.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/SourceLines.h"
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

// The step, a branch for each length, against the plain decoding that
// encodes every candidate back: every lead with every second byte, and the
// longer leads with the bytes around each edge of a continuation byte
// after it, cut at each length.
TEST(Utf8CodePage437Test, TheStepDecodesAsThePlainDecoding) {
  const uint8_t edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  auto check = [](const std::string& bytes) {
    const auto plain = fuzz::utf8At(bytes);
    const Utf8Step step = utf8Step(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_EQ(step.length, plain ? plain->second : 1) << testing::PrintToString(bytes);
    ASSERT_EQ(step.character, plain ? plain->first : static_cast<uint8_t>(bytes[0]))
        << testing::PrintToString(bytes);
  };
  for (int lead = 0; lead < 256; ++lead) {
    const char first = static_cast<char>(lead);
    check(std::string(1, first));
    for (int next = 0; next < 256; ++next) check({first, static_cast<char>(next)});
    if (lead < 0xE0) continue;
    for (const uint8_t second : edges) {
      for (const uint8_t third : edges) {
        const std::string three{first, static_cast<char>(second), static_cast<char>(third)};
        check(three);
        for (const uint8_t fourth : edges) check(three + static_cast<char>(fourth));
      }
    }
  }
}

// The lookups by bytes against the step and the glyph table: every lead
// with every second byte and thirds around a continuation's edges, and
// every third after E2. Each finds a glyph exactly where the step reads a
// character of two bytes, or of three after E2, that has one; and a byte
// that no continuation byte follows starts no character at all.
TEST(Utf8CodePage437Test, TheUsualGlyphsAreTheStepsGlyphs) {
  auto check = [](uint8_t first, uint8_t second, uint8_t third) {
    const uint8_t bytes[] = {first, second, third};
    const Utf8Step step = utf8Step(bytes, sizeof bytes);
    const uint8_t glyph = step.length == 1 ? detail::noGlyph : glyphByte(step.character);
    const uint8_t usual = glyph == detail::noGlyph ? 0 : glyph;
    const uint32_t pair = bytePair(bytes);
    const auto trace = testing::PrintToString(std::string(bytes, bytes + 3));
    if (!isContinuation(second)) {
      ASSERT_EQ(step.length, 1U) << trace;
    }
    ASSERT_EQ(twoByteGlyph(pair), step.length == 2 ? usual : 0) << trace;
    ASSERT_EQ(glyphAfterE2(bytes, pair), step.length == 3 && first == 0xE2 ? usual : 0) << trace;
  };
  const uint8_t edges[] = {0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xFF};
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      for (const uint8_t third : edges) {
        check(static_cast<uint8_t>(first), static_cast<uint8_t>(second), third);
      }
      if (first != 0xE2) continue;
      for (int third = 0; third < 256; ++third) {
        check(0xE2, static_cast<uint8_t>(second), static_cast<uint8_t>(third));
      }
    }
  }
}

}  // namespace
}  // namespace srcpage::rules
