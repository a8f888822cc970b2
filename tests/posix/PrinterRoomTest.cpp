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
int reserveOrRefuse(int, off_t, off_t) {
  ++reservations;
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
    EXPECT_EQ(room.cover(block), c.covered);
    EXPECT_EQ(room.active(), c.covered);
    // Blocks inside the step need no further reservation; the one past it does.
    const int asked = reservations;
    for (off_t at = block; c.covered && at < PrinterRoom::step; at += block) {
      room.advance(block);
      EXPECT_TRUE(room.cover(block));
    }
    EXPECT_EQ(reservations, asked);
    room.advance(block);
    EXPECT_EQ(room.cover(block), c.covered);
    EXPECT_EQ(reservations, c.covered ? asked + 1 : asked) << "asked again after a refusal";
    room.end();
    ::close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  }
}

}  // namespace
}  // namespace srcpage::posix
