/*
 * Spot-checks the UTF-8 text appended for single bytes: byte 0 yields a blank, while 27 and 127
 * yield visible glyphs of three bytes each rather than control characters.
 */
#include <gtest/gtest.h>

#include "rules/CodePage437.h"

namespace srcpage::rules {
namespace {

TEST(CodePage437, FoldMarkersAndControlGlyphs) {
  const std::pair<uint8_t, std::string> cases[] = {
      // byte, its glyph in UTF-8
      {'A', "A"},      {0, " "},        {27, "\u2190"},  {127, "\u2302"},
      {179, "\u2502"}, {192, "\u2514"}, {218, "\u250C"}, {255, "\u00A0"},
  };
  for (const auto& [byte, glyph] : cases) {
    SCOPED_TRACE(int(byte));
    std::string out;
    appendGlyphUtf8(out, byte);
    EXPECT_EQ(out, glyph);
  }
}

}  // namespace
}  // namespace srcpage::rules
