/*
 * Checks the pieces of a failure report without a full run: the text found for a code, the address
 * made from a source location, and the early report that ends the program at once. Only the last
 * needs a platform, since it writes and exits through the installed one.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "failure/RunError.h"
#include "platform/FakePlatform.h"
#include "runtime/Report.h"
#include "support/ProgramTexts.h"

namespace srcpage::runtime {
namespace {

// Codes 1 to 255 are looked up under 0x1000 plus the code: 53 is 0x35, so its key is 0x1035. Codes
// 0 and 256 lie just outside that range and find nothing under their own value.
TEST(MessageTable, LooksUpNumberedErrorsUnderTheirKeyAndFallsBackToUnprintable) {
  // code, text
  const std::pair<uint16_t, std::string_view> cases[] = {
      {5, "Illegal function call"},
      {53, "File not found"},
      {7, "Out of memory"},
      {0x9802, "Out of memory"},
      {255, "Unprintable error"},
      {0x9007, "Out of stack space"},
      {0x9804, "Far heap corrupt"},
      {0, "Unprintable error"},
      {1, "Unprintable error"},
      {256, "Unprintable error"},
      {0x9805, "Unprintable error"},
      // Any code outside 1 to 255 is looked up under itself, even one that
      // happens to equal a numbered error's key.
      {0x1035, "File not found"},
  };
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(messageFor(code), text);
  }
}

TEST(MessageTable, FirstMatchingEntryWins) {
  const Message table[] = {{0x1005, "first"}, {0x1005, "second"}, {0x10FF, "fallback"}};
  EXPECT_EQ(messageFor(5, table), "first");
  // Code 6 has no entry, so it falls back to 0x10FF, the key of code 255.
  EXPECT_EQ(messageFor(6, table), "fallback");
  EXPECT_EQ(messageFor(0x1005, table), "first");
}

TEST(ReportAddress, FourUpperCaseDigitsEachLeadingZerosKept) {
  auto here = std::source_location::current();
  auto there = std::source_location::current();
  std::string a = addressOf(here);
  std::string b = addressOf(there);
  // A default location names no place in the source, yet it must give a well-formed address, with
  // the usual group and 0000 after it.
  std::string none = addressOf(std::source_location{});
  for (const auto& address : {a, b, none}) {
    SCOPED_TRACE(address);
    EXPECT_TRUE(testsupport::isAddress(address));
  }
  EXPECT_EQ(a.substr(0, 5), b.substr(0, 5)) << "one group for the listing module";
  EXPECT_EQ(none.substr(0, 5), a.substr(0, 5));
  EXPECT_NE(a, b) << "two call sites, two addresses";
  EXPECT_EQ(addressOf(here), a) << "the same site, the same address";
  EXPECT_EQ(none.substr(5), "0000");
}

TEST(ReportAddress, CallsOnOneLineStandApart) {
  // Two calls on one line, as in print(text(), ...).
  auto pair = [](std::source_location a = std::source_location::current()) { return a; };
  // The default argument is evaluated at each call, so the two sites share a line and differ only
  // in column. Both calls must stay on this one line.
  std::array<std::source_location, 2> sites = {pair(), pair()};
  ASSERT_EQ(sites[0].line(), sites[1].line());
  EXPECT_NE(addressOf(sites[0]), addressOf(sites[1]));
}

TEST(EarlyFailure, WritesItsTextAndEndsWith255) {
  // failure, everything standard output receives
  const std::pair<EarlyFailure, std::string_view> cases[] = {
      {EarlyFailure::stackOverflow, "\r\nrun-time error R6000\r\n- stack overflow\r\n"},
      {EarlyFailure::floatingPointNotLoaded,
       "\r\nrun-time error R6002\r\n- floating point not loaded\r\n"},
      {EarlyFailure::integerDivideByZero, "\r\nrun-time error R6003\r\n- integer divide by 0\r\n"},
  };
  for (const auto& [failure, output] : cases) {
    SCOPED_TRACE(output);
    platform::FakePlatform fake;
    platform::setPlatform(fake);
    try {
      endWithEarlyFailure(failure);
    } catch (const platform::FakeExit& exit) {
      EXPECT_EQ(exit.code, 255);
    }
    EXPECT_EQ(fake.standardOutput, output);
    EXPECT_EQ(fake.keyWaits, 0);
  }
}

}  // namespace
}  // namespace srcpage::runtime
