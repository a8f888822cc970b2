/*
 * Checks the mapping between DOS names and host files in both directions: host names cut to 8.3
 * form, a host directory written as a DOS one, and a DOS path looked up part by part in a real
 * directory tree. The lookup falls back on the cut form when no real name matches, so the first
 * test's rules also decide which files the last one finds.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/HostPath.h"
#include "support/Scratch.h"

namespace srcpage::platform::host {
namespace {

// Without a dot, characters 9 to 11 become the extension and the rest is dropped. With a dot, the
// extension is cut to three, but a base of nine, as in abcdefghi.txt, gives an empty result. Bytes
// outside ASCII stay as they are.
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
}

// A small tree in a scratch directory standing for C:\.
class HostPathWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"sub", "tie", "first", "tier"}) {
      std::filesystem::create_directory(scratch_.file(dir));
    }
    // The names in tie and first differ only in case, so the tree needs a case-sensitive file
    // system.
    for (const char* file :
         {"plain.txt", "sub/MiXed.Txt", "sub/abcdefghijkl", "tie/Readme.txt", "tie/README.TXT",
          "tie/readme.txt", "first/notes.TXT", "first/Notes.txt", "first/NOTES.txt",
          "tier/abcdefghijkl", "tier/abcdefgh.ijk"}) {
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
  // A missing or empty part before the last, or a plain file there, gives pathNotFound; a missing
  // last part gives fileNotFound, and a directory as the target accessDenied. NOTES.txt comes
  // first in byte order because 'O' (0x4F) sorts before 'o' (0x6F).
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
      {"C:\\DANGLING", "", dosError::fileNotFound},
      {"C:\\SUB\\   ", "", dosError::fileNotFound},
      {"C:\\SUB", "", dosError::accessDenied},
      {"C:\\LINK\\", "", dosError::accessDenied},
      {"C:\\", "", dosError::accessDenied},
      {"D:\\SUB\\MIXED.TXT", "", dosError::invalidDrive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dosPath);
    // A marker value, to show that a refused lookup leaves the caller's string alone.
    std::string hostPath = "untouched";
    Status status = findHostPath(c.dosPath, hostPath, scratch_.path().string());
    if (c.refusal == 0) {
      ASSERT_TRUE(status.ok()) << "refused with " << status.dosError;
      // A link keeps its own name in the result: link/MiXed.Txt, not sub/MiXed.Txt.
      EXPECT_EQ(hostPath, scratch_.file(c.found).string());
    } else {
      EXPECT_EQ(status.kind, Status::Kind::refused);
      EXPECT_EQ(status.dosError, c.refusal);
      EXPECT_EQ(hostPath, "untouched");
    }
  }
}

}  // namespace
}  // namespace srcpage::platform::host
