#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "posix/HostPath.h"
#include "support/Scratch.h"

namespace srcpage::posix {
namespace {

using namespace platform;

// Without a dot the first eight characters become the base and the next three the extension, so
// names of 12 and 16 letters both end as ABCDEFGH.IJK. With a dot the extension is cut (html to
// HTM) but a base of more than eight is not: abcdefghi.txt has nine and yields the empty string.
// Letters outside ASCII keep their bytes.
TEST(HostPathTest, CutNameCutsLikeThePathBuilding) {
  // host name, its 8.3 form
  const std::pair<const char*, const char*> cases[] = {
      {"abcdefghijkl", "ABCDEFGH.IJK"},   {"abcdefghijklmnop", "ABCDEFGH.IJK"},
      {"readme.txt", "README.TXT"},       {"index.html", "INDEX.HTM"},
      {"abcdefgh", "ABCDEFGH"},           {"abcdefghi.txt", ""},
      {"Caf\xC3\xA9.c", "CAF\xC3\xA9.C"}, {"name.", "NAME."},
  };
  for (auto [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(cutName(name), expected);
  }
}

// Where cutName gives up on a long base, shortName shortens it: blanks and all dots but the last
// go, then base and extension are cut to eight and three. So foo.tar.gz becomes FOOTAR.GZ. A name
// without a dot takes the cut form instead, which is why "my file" keeps its blank.
TEST(HostPathTest, ShortNamesAndAliases) {
  // host name, its short form
  const std::pair<const char*, const char*> shortForms[] = {
      {"PosixPlatform.cpp", "POSIXPLA.CPP"},
      {"CMakeLists.txt", "CMAKELIS.TXT"},
      {"with blank.h", "WITHBLAN.H"},
      {"foo.tar.gz", "FOOTAR.GZ"},
      {"a b.c d", "AB.CD"},
      {"index.html", "INDEX.HTM"},
      {"abcdefghijkl", "ABCDEFGH.IJK"},  // no dot: the cut form
      {"my file", "MY FILE"},
      {"name.", "NAME"},
      {".bashrc", ""},
      {"..", ""},
  };
  for (auto [name, expected] : shortForms) {
    SCOPED_TRACE(name);
    EXPECT_EQ(shortName(name), expected);
  }
  // short form, n, alias
  const std::tuple<const char*, std::size_t, const char*> aliases[] = {
      {"POSIXPLA.CPP", 1, "POSIXP~1.CPP"},
      {"POSIXPLA.CPP", 12, "POSIX~12.CPP"},
      {"STDIO.H", 2, "STDIO~2.H"},
      {"MAKEFILE", 3, "MAKEFI~3"},
      {"AB", 1, "AB~1"},
  };
  // The tilde and number take their room from the base, which must stay within eight characters.
  // For n = 12 the suffix ~12 needs three, so five of POSIXPLA remain: POSIX~12.CPP. A short base
  // is not padded, and the extension stays as it was.
  for (auto [shortForm, n, expected] : aliases) {
    SCOPED_TRACE(shortForm);
    EXPECT_EQ(aliasName(shortForm, n), expected);
  }
}

TEST(HostPathTest, DosDirectoryOfTheWorkingDirectory) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", ""},
      {"/home/Ann/src", "HOME\\ANN\\SRC"},
      {"/tmp/x-1.d", "TMP\\X-1.D"},
  };
  for (auto [host, expected] : cases) {
    SCOPED_TRACE(host);
    EXPECT_EQ(dosDirectory(host), expected);
  }
  EXPECT_EQ(spelledDirectory("/home/Ann/src"), "home\\Ann\\src");
}

// A small tree in a scratch directory standing for C:\.
class HostPathWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"sub", "tie", "first", "tier", "long", "Long"}) {
      std::filesystem::create_directory(scratch_.file(dir));
    }
    for (const char* file : {"plain.txt",         "sub/MiXed.Txt",     "sub/abcdefghijkl",
                             "tie/Readme.txt",    "tie/README.TXT",    "tie/readme.txt",
                             "first/notes.TXT",   "first/Notes.txt",   "first/NOTES.txt",
                             "tier/abcdefghijkl", "tier/abcdefgh.ijk", "long/PosixPlatform.cpp",
                             "long/stdio.h",      "long/Stdio.h",      "long/abcdefghij.c",
                             "long/abcdefghik.c", "long/abcdef~2.c",   "long/foo.tar.gz",
                             "long/.bashrc",      "Long/x.y.z",        "long/a 2024 \xE2\x80\x94 n",
                             "long/abcdefghij k", "long/memo "}) {
      testsupport::writeFile(scratch_.file(file), file);
    }
    std::filesystem::create_directory_symlink(scratch_.file("sub"), scratch_.file("link"));
    std::filesystem::create_symlink(scratch_.file("nowhere"), scratch_.file("dangling"));
  }

  testsupport::ScratchDirectory scratch_{"srcpage-hostpath"};
};

TEST_F(HostPathWalkTest, FindsEntriesAndRefusesLikeDos) {
  // DOS path, host path below the root that it finds ("" when refused), refusal code
  struct Case {
    const char* dosPath;
    const char* found;
    uint16_t refusal;
  };
  const Case cases[] = {
      {"C:\\SUB\\MIXED.TXT", "sub/MiXed.Txt", 0},
      {"C:/SUB/MIXED.TXT", "sub/MiXed.Txt", 0},
      {"C:\\SUB\\MIXED.TXT  ", "sub/MiXed.Txt", 0},
      {"c:\\sub\\mixed.txt", "sub/MiXed.Txt", 0},
      {"C:\\SUB\\ABCDEFGH.IJK", "sub/abcdefghijkl", 0},    // 8.3 fallback
      {"C:\\TIER\\ABCDEFGH.IJK", "tier/abcdefgh.ijk", 0},  // a real name beats a cut one
      {"C:\\TIE\\README.TXT", "tie/README.TXT", 0},        // exact bytes win
      {"C:\\FIRST\\NOTES.TXT", "first/NOTES.txt", 0},      // else the first in byte order
      {"C:\\LINK\\MIXED.TXT", "link/MiXed.Txt", 0},        // links are followed
      {"C:\\NODIR\\MIXED.TXT", "", dosError::pathNotFound},
      {"C:\\PLAIN.TXT\\MIXED.TXT", "", dosError::pathNotFound},
      {"C:\\SUB\\\\MIXED.TXT", "", dosError::pathNotFound},
      {"C:\\SUB\\NOFILE.TXT", "", dosError::fileNotFound},
      {"C:\\SUB\\..\\PLAIN.TXT", "", dosError::pathNotFound},  // no entry is named ".."
      {"C:\\DANGLING", "", dosError::fileNotFound},
      {"C:\\SUB\\   ", "", dosError::fileNotFound},
      {"C:\\SUB", "", dosError::accessDenied},
      {"C:\\LINK\\", "", dosError::accessDenied},
      {"C:\\", "", dosError::accessDenied},
      {"D:\\SUB\\MIXED.TXT", "", dosError::invalidDrive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dosPath);
    std::string hostPath = "untouched";
    Status status = findHostPath(c.dosPath, hostPath, scratch_.path().string());
    if (c.refusal == 0) {
      ASSERT_TRUE(status.ok()) << "refused with " << status.dosError;
      EXPECT_EQ(hostPath, scratch_.file(c.found).string());
    } else {
      EXPECT_EQ(status.kind, Status::Kind::refused);
      EXPECT_EQ(status.dosError, c.refusal);
      EXPECT_EQ(hostPath, "untouched");
    }
  }
}

TEST_F(HostPathWalkTest, ShortFormsAliasesAndTheNameAsTyped) {
  // DOS path ("" for none), typed path, host path found ("" when refused)
  struct Case {
    const char* dosPath;
    const char* typedPath;
    const char* found;
  };
  const Case cases[] = {
      {"C:\\LONG\\POSIXPLA.CPP", "C:\\long\\posixpla.cpp", "long/PosixPlatform.cpp"},
      {"C:\\LONG\\ABCDEFGH.C", "C:\\long\\abcdefgh.c", "long/abcdefghij.c"},
      {"C:\\LONG\\ABCDEF~1.C", "C:\\long\\abcdef~1.c", "long/abcdefghij.c"},
      {"C:\\LONG\\ABCDEF~2.C", "C:\\long\\abcdef~2.c", "long/abcdef~2.c"},  // a name beats an alias
      {"C:\\LONG\\ABCDEF~3.C", "C:\\long\\abcdef~3.c", ""},
      {"C:\\LONG\\STDIO~1.H", "C:\\long\\stdio~1.h", "long/Stdio.h"},
      {"C:\\LONG\\STDIO~2.H", "C:\\long\\stdio~2.h", "long/stdio.h"},
      {"C:\\LONG\\FOO.TAR", "C:\\long\\foo.tar", "long/foo.tar.gz"},  // the cut form
      {"C:\\LONG\\FOOTAR.GZ", "C:\\long\\footar.gz", "long/foo.tar.gz"},
      // the typed bytes win a tie, in every component
      {"C:\\LONG\\STDIO.H", "C:\\long\\stdio.h", "long/stdio.h"},
      {"C:\\LONG\\STDIO.H", "C:\\Long\\Stdio.h", ""},
      {"C:\\LONG\\STDIO.H", "C:\\LONG\\STDIO.H", ""},  // byte order: into Long
      {"C:\\LONG\\STDIO.H", "C:\\long\\Stdio.h", "long/Stdio.h"},
      // spelt as typed, but only cut to the DOS name: a real name beats it
      {"C:\\TIER\\ABCDEFGH.IJK", "C:\\tier\\abcdefghijkl", "tier/abcdefgh.ijk"},
      // typed exactly as the host spells it, though the cut or the name ends
      // in a blank: a cut splitting a UTF-8 dash, an ASCII cut, a name
      {"C:\\LONG\\A 2024 \xE2.\x80\x94 ", "C:\\long\\a 2024 \xE2\x80\x94 n",
       "long/a 2024 \xE2\x80\x94 n"},
      {"C:\\LONG\\ABCDEFGH.IJ ", "C:\\long\\abcdefghij k", "long/abcdefghij k"},
      {"C:\\LONG\\MEMO ", "C:\\long\\memo ", "long/memo "},
      {"C:\\LONG\\MEMO", "C:\\long\\memo", "long/memo "},
      // no DOS path: the typed one alone
      {"", "C:\\long\\posixplatform.CPP", "long/PosixPlatform.cpp"},
      {"", "C:/long/.bashrc", "long/.bashrc"},
      {"", "C:\\long\\x.y.z", ""},
      {"", "C:\\Long\\x.y.z", "Long/x.y.z"},
      {"", "C:\\long\\foo.tar.gz", "long/foo.tar.gz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dosPath) + " | " + c.typedPath);
    std::string hostPath;
    Status status = findHostPath(c.dosPath, c.typedPath, hostPath, scratch_.path().string());
    if (*c.found == '\0') {
      // Long holds no stdio.h: a walk into it finds nothing.
      EXPECT_EQ(status.dosError, dosError::fileNotFound) << hostPath;
    } else {
      ASSERT_TRUE(status.ok()) << "refused with " << status.dosError;
      EXPECT_EQ(hostPath, scratch_.file(c.found).string());
    }
  }
}

}  // namespace
}  // namespace srcpage::posix
