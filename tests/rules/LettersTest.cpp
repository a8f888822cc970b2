// Upper case: only a to z change, whatever the byte.
#include <gtest/gtest.h>

#include <string>

#include "rules/Letters.h"

namespace srcpage::rules {
namespace {

TEST(LettersTest, OnlyAToZChange) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const char expected = b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : c;
    EXPECT_EQ(upperCaseLetter(c), expected) << b;
  }
  EXPECT_EQ(upperCased("az AZ 09 `{@[\xE1"), "AZ AZ 09 `{@[\xE1");
  EXPECT_EQ(upperCased(std::string("a\0b", 3)), std::string("A\0B", 3));
}

}  // namespace
}  // namespace srcpage::rules
