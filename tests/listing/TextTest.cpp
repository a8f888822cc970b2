/*
 * Checks the listing's text helpers with two tables, one of results beside the bytes expected, one
 * of calls that must raise a RunError. Start positions count from 1, and a part that runs past the
 * text is cut at its end. A row's name goes into the trace, so a failure tells which row it was.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "failure/RunError.h"
#include "listing/Text.h"

namespace srcpage::listing {
namespace {

TEST(TextTest, PartsBlanksAndBytesKeepTheirEdges) {
  // name, result, expected
  const struct {
    const char* name;
    std::string result;
    // A string object keeps its length, so the row for byte 0 compares one zero byte instead of an
    // empty text.
    std::string expected;
  } cases[] = {
      {"left none", leftPart("abc", 0), ""},
      {"left some", leftPart("abc", 2), "ab"},
      {"left past end", leftPart("abc", 5), "abc"},
      {"right some", rightPart("abc", 2), "bc"},
      {"right past end", rightPart("abc", 5), "abc"},
      {"right of empty", rightPart("", 3), ""},
      {"middle inside", middlePart("abcdef", 2, 3), "bcd"},
      {"middle cut at end", middlePart("abcdef", 5, 10), "ef"},
      {"middle rest", middlePart("abcdef", 3), "cdef"},
      {"middle at last byte", middlePart("abcdef", 6), "f"},
      {"middle beyond end", middlePart("abcdef", 7, 1), ""},
      {"middle none", middlePart("abcdef", 1, 0), ""},
      {"no blanks", blanks(0), ""},
      {"blanks", blanks(3), "   "},
      {"longest blanks", blanks(longestText), std::string(32767, ' ')},
      {"byte 0", oneByteText(0), std::string(1, '\0')},
      {"byte 218", oneByteText(218), "\xDA"},
      {"joined", joined({"ab", "", "c"}), "abc"},
      {"joined to the limit", joined({std::string(32766, 'x'), "y"}).substr(32765), "xy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
}

TEST(TextTest, IllegalArgumentsRaiseFiveAtTheCallersPosition) {
  // With "y" added this makes 32768 bytes, one more than the 32766 + 1 that the first table still
  // accepts.
  const std::string longest(32767, 'x');
  const struct {
    const char* name;
    std::function<void(Here)> call;
  } cases[] = {
      {"negative left", [](Here h) { leftPart("abc", -1, h); }},
      {"negative right", [](Here h) { rightPart("abc", -1, h); }},
      {"middle start 0", [](Here h) { middlePart("abc", 0, 1, h); }},
      {"middle negative start", [](Here h) { middlePart("abc", -5, 1, h); }},
      {"middle negative length", [](Here h) { middlePart("abc", 1, -1, h); }},
      {"negative blanks", [](Here h) { blanks(-1, h); }},
      {"too many blanks", [](Here h) { blanks(32768, h); }},
      {"negative code", [](Here h) { oneByteText(-1, h); }},
      {"code past 255", [](Here h) { oneByteText(256, h); }},
      {"joined too long",
       [&](Here h) {
         joined({longest, "y"}, h);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This position is handed down through the lambda, and the error must carry its line instead
    // of the line of the lambda or of the helper.
    const Here site = Here::current();
    try {
      c.call(site);
      ADD_FAILURE() << "nothing raised";
    } catch (const failure::RunError& error) {
      EXPECT_EQ(error.code, failure::errorCode::illegalFunctionCall);
      EXPECT_EQ(error.callSite.line(), site.line());
    }
  }
}

}  // namespace
}  // namespace srcpage::listing
