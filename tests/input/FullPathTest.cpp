#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "failure/RunError.h"
#include "input/FullPath.h"

namespace srcpage::input {
namespace {

namespace code = failure::errorCode;

// Drive C is current, in directory DIR\SUB; drive D sits at its root; no
// other drive has a current directory.
DriveLookup testDrives() {
  return {[] { return 'C'; },
          [](char drive) -> std::optional<std::string> {
            static const std::map<char, std::string> directories{{'C', "DIR\\SUB"}, {'D', ""}};
            auto it = directories.find(drive);
            if (it == directories.end()) return std::nullopt;
            return it->second;
          }};
}

// The path built, or "error N".
std::string built(std::string_view name, const DriveLookup& drives = testDrives()) {
  try {
    return buildFullPath(name, drives);
  } catch (const failure::RunError& error) {
    return "error " + std::to_string(error.code);
  }
}

const std::string badName = "error " + std::to_string(code::badFileName);

TEST(FullPathTest, BuildsDriveDirectoryAndUpperCase) {
  struct Case {
    std::string name;
    std::string path;
  };
  const Case cases[] = {
      {"file.txt", "C:\\DIR\\SUB\\FILE.TXT"},
      {"d:file.txt", "D:\\FILE.TXT"},  // the root's directory text is empty
      {"D:", "D:\\"},
      {"\\file.txt", "C:\\FILE.TXT"},
      {"/a/b.c", "C:/A/B.C"},  // separators stand as written
      {"d:\\x\\y", "D:\\X\\Y"},
      {"c:sub2\\f", "C:\\DIR\\SUB\\SUB2\\F"},
      {"*.bas", "C:\\DIR\\SUB\\*.BAS"},  // wildcards are the open's matter
      {"my file", "C:\\DIR\\SUB\\MY FILE"},
      {"\x80\xe9.txt", "C:\\DIR\\SUB\\\x80\xe9.TXT"},
      {"q:\\abs", "Q:\\ABS"},  // an absolute path needs no current directory
      {"1:\\x", "1:\\X"},      // any byte before the colon is the drive; the open refuses it
      {"x:rel", "error " + std::to_string(code::deviceUnavailable)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(built(c.name), c.path);
  }
}

TEST(FullPathTest, ResolvesDotComponents) {
  struct Case {
    std::string name;
    std::string path;
  };
  const Case cases[] = {
      {".\\f", "C:\\DIR\\SUB\\F"}, {"..\\f", "C:\\DIR\\F"}, {"..\\..\\f", "C:\\F"},
      {"..\\..\\..\\f", badName},  // above the root
      {"\\..", badName},           {"d:..", badName},       {"\\a\\.\\b\\.", "C:\\A\\B\\"},
      {"\\a\\b\\..", "C:\\A\\"},  // a final ".." as if a separator followed
      {"..", "C:\\DIR\\"},         {".", "C:\\DIR\\SUB\\"}, {"\\a\\..\\b", "C:\\B"},
      {"\\a/../b", "C:\\B"},       {"...", badName},        {"\\a\\...\\b", badName},
      {".hidden", badName},        {"..x", badName},        {"\\a\\.b", badName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(built(c.name), c.path);
  }
}

TEST(FullPathTest, CutsComponentsToEightDotThree) {
  struct Case {
    std::string name;
    std::string path;
  };
  const Case cases[] = {
      {"\\abcdefgh.ijk", "C:\\ABCDEFGH.IJK"},
      {"\\abcdefghijkl", "C:\\ABCDEFGH.IJK"},  // the ninth character begins the extension
      {"\\abcdefghijklmn", "C:\\ABCDEFGH.IJK"},
      {"\\abcdefghi", "C:\\ABCDEFGH.I"},
      {"\\a.bcdef", "C:\\A.BCD"},
      {"\\longdirname\\x", "C:\\LONGDIRN.AME\\X"},
      {"\\name.", "C:\\NAME."},
      {"\\abcdefghi.txt", badName},  // a dot after the inserted one
      {"\\a.b.c", badName},
      {"\\a..b", badName},
      {"\\a.bcde.f", badName},  // a second dot, even among dropped characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(built(c.name), c.path);
  }
}

TEST(FullPathTest, RefusesReservedAndControlBytes) {
  for (char c : std::string("\"+,:;<=>[]|\t\x01\x1f", 14)) {
    SCOPED_TRACE(testing::PrintToString(std::string(1, c)));
    EXPECT_EQ(built(std::string("\\a") + c + "b"), badName);
  }
  EXPECT_EQ(built(std::string("\\a\0b", 4)), badName);
  EXPECT_EQ(built("c:\\a:b"), badName);  // a colon only as the drive's
  for (char c : std::string("!#$%&'()-@^_`{}~ ")) {
    SCOPED_TRACE(testing::PrintToString(std::string(1, c)));
    EXPECT_EQ(built(std::string("\\a") + c), std::string("C:\\A") + c);
  }
}

TEST(FullPathTest, HoldsAtMost129Characters) {
  // "C:" and 127 more: the 129th character is the last one allowed.
  std::string name;
  while (name.size() + 9 <= 127) name += "\\ABCDEFGH";
  name += std::string("\\ABCDEFGH.IJK").substr(0, 127 - name.size());
  ASSERT_EQ(name.size(), 127u);
  EXPECT_EQ(built(name), "C:" + name);
  EXPECT_EQ(built(name + "\\"), badName);

  // The limit holds for the path as it stands at each character, even when
  // a later ".." would shorten it again.
  EXPECT_EQ(built(name.substr(0, 126) + "\\..\\X"), badName);

  // The current directory counts.
  DriveLookup deep{[] { return 'C'; },
                   [](char) -> std::optional<std::string> { return std::string(123, 'D'); }};
  EXPECT_EQ(built("AB", deep), "C:\\" + std::string(123, 'D') + "\\AB");
  EXPECT_EQ(built("ABC", deep), badName);
}

TEST(FullPathTest, SourcePathsKeepTheTypedNameAndDropOnlyTheShapeRules) {
  // typed name, DOS path ("" when only its shape is refused), typed path
  struct Case {
    std::string name;
    std::string dosPath;
    std::string typedPath;
  };
  const Case cases[] = {
      {"file.txt", "C:\\DIR\\SUB\\FILE.TXT", "C:\\DIR\\SUB\\file.txt"},
      {"abcdefghijkl", "C:\\DIR\\SUB\\ABCDEFGH.IJK", "C:\\DIR\\SUB\\abcdefghijkl"},
      {"PosixPlatform.cpp", "", "C:\\DIR\\SUB\\PosixPlatform.cpp"},
      {"with blank.h", "", "C:\\DIR\\SUB\\with blank.h"},
      {"a.b.c", "", "C:\\DIR\\SUB\\a.b.c"},
      {"../Src/.bashrc", "", "C:\\DIR\\Src/.bashrc"},
      {"\\x\\...\\y", "", "C:\\x\\...\\y"},
      {"d:/a..b/./c", "", "D:/a..b/c"},
      {"..\\..\\..\\a.b.c", badName, ""},  // above the root
      {"abcdefghi.x+y", badName, ""},      // forbidden after the shape
      {"c:\\a.b.c:d", badName, ""},
      {"x:a.b.c", "error " + std::to_string(code::deviceUnavailable), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      SourcePaths paths = buildSourcePaths(c.name, testDrives());
      EXPECT_EQ(paths.dos, c.dosPath);
      EXPECT_EQ(paths.typed, c.typedPath);
    } catch (const failure::RunError& error) {
      EXPECT_EQ("error " + std::to_string(error.code), c.dosPath);
    }
  }

  // The typed path holds the current directory as the host spells it.
  DriveLookup spelled = testDrives();
  spelled.spelledDirectory = [](char) -> std::optional<std::string> { return "Dir\\sub"; };
  EXPECT_EQ(buildSourcePaths("..\\f.c", spelled).typed, "C:\\Dir\\f.c");
  EXPECT_EQ(buildSourcePaths("..\\f.c", spelled).dos, "C:\\DIR\\F.C");

  // Over 129 characters, a relative name is the host's to find.
  DriveLookup deep{[] { return 'C'; },
                   [](char) -> std::optional<std::string> { return std::string(130, 'D'); }};
  SourcePaths paths = buildSourcePaths("ab", deep);
  EXPECT_EQ(paths.dos, "");
  EXPECT_EQ(paths.typed, "C:\\" + std::string(130, 'D') + "\\ab");
}

}  // namespace
}  // namespace srcpage::input
