#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/HostPath.h"

namespace srcpage::platform::host {
namespace {

TEST(HostPathTest, ShortNameCutsLikeThePathBuilding) {
  // host name, its 8.3 form
  const std::pair<const char*, const char*> cases[] = {
      {"abcdefghijkl", "ABCDEFGH.IJK"},   {"abcdefghijklmnop", "ABCDEFGH.IJK"},
      {"readme.txt", "README.TXT"},       {"index.html", "INDEX.HTM"},
      {"abcdefgh", "ABCDEFGH"},           {"abcdefghi.txt", ""},
      {"Caf\xC3\xA9.c", "CAF\xC3\xA9.C"}, {"name.", "NAME."},
  };
  for (auto [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(shortName(name), expected);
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

// A small tree under /tmp standing for C:\.
class HostPathWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/srcpage-hostpath-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* dir : {"sub", "tie", "first", "tier"}) {
      std::filesystem::create_directory(root_ / dir);
    }
    for (const char* file :
         {"plain.txt", "sub/MiXed.Txt", "sub/abcdefghijkl", "tie/Readme.txt", "tie/README.TXT",
          "tie/readme.txt", "first/notes.TXT", "first/Notes.txt", "first/NOTES.txt",
          "tier/abcdefghijkl", "tier/abcdefgh.ijk"}) {
      std::ofstream(root_ / file) << file;
    }
    std::filesystem::create_directory_symlink(root_ / "sub", root_ / "link");
    std::filesystem::create_symlink(root_ / "nowhere", root_ / "dangling");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path root_;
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
    Status status = findHostPath(c.dosPath, hostPath, root_.string());
    if (c.refusal == 0) {
      ASSERT_TRUE(status.ok()) << "refused with " << status.dosError;
      EXPECT_EQ(hostPath, (root_ / c.found).string());
    } else {
      EXPECT_EQ(status.kind, Status::Kind::refused);
      EXPECT_EQ(status.dosError, c.refusal);
      EXPECT_EQ(hostPath, "untouched");
    }
  }
}

}  // namespace
}  // namespace srcpage::platform::host
