// The DOS name rules on their own: which bytes divide or are refused, and the
// 8.3 forms at their limits.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "rules/DosName.h"

namespace srcpage::rules {
namespace {

TEST(DosNameTest, EveryByteIsASeparatorForbiddenOrPlain) {
  const std::string reserved = "\"+,:;<=>[]|";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE(b);
    EXPECT_EQ(isSeparator(c), c == '\\' || c == '/');
    EXPECT_EQ(isForbidden(c), b < 32 || reserved.find(c) != std::string::npos);
  }
  // Wildcards, the dot, the blank and bytes from 127 on are a name's own.
  for (char c : std::string("*?. \x7F\x80\xFF")) EXPECT_FALSE(isForbidden(c)) << int(c);
}

TEST(DosNameTest, FormsAtTheirLimits) {
  // what, result, expected
  const std::tuple<const char*, std::string, std::string> cases[] = {
      {"cut: 8 before the dot", cutName("abcdefgh.txt"), "ABCDEFGH.TXT"},
      {"cut: 9 before the dot", cutName("abcdefghi.t"), ""},
      {"cut: 3 after the dot", cutName("a.bcd"), "A.BCD"},
      {"cut: dot only", cutName("."), "."},
      {"cut: nothing", cutName(""), ""},
      {"short: 8 and 3 kept", shortName("abcdefgh.ijk"), "ABCDEFGH.IJK"},
      {"short: dots inside dropped", shortName("a.b.c.d"), "ABC.D"},
      {"short: only blanks before the dot", shortName("  .c"), ""},
      {"short: blanks in the extension", shortName("a. b "), "A.B"},
      {"short: high bytes stand", shortName("\xE9t\xE9.txt"), "\xE9T\xE9.TXT"},
      {"alias: 8 digits' room", aliasName("AB.C", 1234567), "~1234567.C"},
      {"alias: wider than 8", aliasName("ABCDEFGH", 123456789), "~123456789"},
      {"alias: no extension", aliasName("ABCDEFGH", 9), "ABCDEF~9"},
  };
  for (const auto& [what, result, expected] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(result, expected);
  }
}

}  // namespace
}  // namespace srcpage::rules
