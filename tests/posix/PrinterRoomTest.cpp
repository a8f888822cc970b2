// The printer file's reserved room: had in steps, given up for good when refused or a limit is in
// reach.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "posix/PrinterRoom.h"
#include "support/Scratch.h"

namespace srcpage::posix {
namespace {

int refusedWith = 0;
int reservations = 0;
off_t reservedAt = -1;
int reserveOrRefuse(int, off_t at, off_t) {
  ++reservations;
  reservedAt = at;
  return refusedWith;
}

// Room is had in steps while the reservation works and no file-size limit
// is in reach; after the first refusal it is never asked for again.
TEST(PrinterRoom, RoomIsReservedInStepsAndGivenUpForGoodWhenRefused) {
  testsupport::ScratchDirectory scratch("srcpage-room");
  // what the reservation answers, the file-size limit (0: none), whether
  // the first block is covered
  struct Case {
    const char* name;
    int refusal;
    rlim_t limit;
    bool covered;
  } cases[] = {
      {"room", 0, 0, true},
      {"a file system without the reservation", EOPNOTSUPP, 0, false},
      {"a full disk", ENOSPC, 0, false},
      {"a full quota", EDQUOT, 0, false},
      {"a file-size limit in reach", 0, 48 * 1024, false},
      {"a file-size limit far enough", 0, 8 * 1024 * 1024, true},
  };
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  constexpr std::size_t block = 64 * 1024;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    refusedWith = c.refusal;
    reservations = 0;
    rlimit limit = saved;
    if (c.limit != 0) limit.rlim_cur = c.limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int fd = ::open(scratch.file(c.name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    PrinterRoom room(reserveOrRefuse);
    room.begin(fd);
    EXPECT_EQ(room.cover(0, block), c.covered);
    EXPECT_EQ(room.active(), c.covered);
    // Blocks inside the step need no further reservation; the one past it does.
    const int asked = reservations;
    std::uint64_t at = block;
    for (; c.covered && at < PrinterRoom::step; at += block) EXPECT_TRUE(room.cover(at, block));
    EXPECT_EQ(reservations, asked);
    EXPECT_EQ(room.cover(at, block), c.covered);
    EXPECT_EQ(reservations, c.covered ? asked + 1 : asked) << "asked again after a refusal";
    room.end();
    ::close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  }
}

// The room lies where the stream's bytes land: at the end of a file opened
// for appending, at the offset of one that is not, whatever its size; the
// stream's position counts from there.
TEST(PrinterRoom, RoomIsReservedWhereTheStreamsBytesLand) {
  testsupport::ScratchDirectory scratch("srcpage-room");
  const std::string path = scratch.file("old.prn");
  constexpr off_t oldSize = 3000;
  constexpr off_t offset = 1000;
  struct Case {
    const char* name;
    int flags;
    off_t streamStart;
  } cases[] = {
      {"appending", O_WRONLY | O_APPEND, oldSize},
      {"at an offset", O_WRONLY, offset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, oldSize), 0);
    ::close(fd);
    fd = ::open(path.c_str(), c.flags | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, offset, SEEK_SET), offset);
    refusedWith = 0;
    reservedAt = -1;
    PrinterRoom room(reserveOrRefuse);
    room.begin(fd);
    // 500 bytes of the stream are out already when the room is first asked.
    ASSERT_EQ(lseek(fd, 500, SEEK_CUR), offset + 500);
    EXPECT_TRUE(room.cover(500, 4096));
    EXPECT_EQ(reservedAt, c.flags & O_APPEND ? oldSize : offset + 500);
    EXPECT_EQ(room.coveredEnd(), 500 + static_cast<std::uint64_t>(PrinterRoom::step));
    room.end();
    ::close(fd);
  }
}

}  // namespace
}  // namespace srcpage::posix
