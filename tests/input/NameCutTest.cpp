// The path building and the host lookup must cut a component alike, or a
// long host name stops answering to the name typed for it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "failure/RunError.h"
#include "input/FullPath.h"
#include "rules/DosName.h"

namespace srcpage::input {
namespace {

TEST(NameCutTest, PathBuildingCutsAComponentAsTheNameRulesDo) {
  const DriveLookup rootOfC{[] { return 'C'; },
                            [](char) -> std::optional<std::string> { return ""; }};
  const char* names[] = {
      "abcdefghijkl",
      "abcdefgh",
      "abcdefghi",
      "readme.txt",
      "index.html",
      "a.b",
      "abcdefghi.tx",
      "Caf\xC3\xA9.c",
      "name.",
      "x~1.c",
      "my file",
      "ABCDEFGH.IJKL",
      "a",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string cut = rules::cutName(name);
    try {
      EXPECT_EQ(buildFullPath(name, rootOfC), "C:\\" + cut);
      EXPECT_FALSE(cut.empty());
    } catch (const failure::RunError& error) {
      EXPECT_EQ(error.code, failure::errorCode::badFileName);
      EXPECT_TRUE(cut.empty());
    }
  }
}

}  // namespace
}  // namespace srcpage::input
