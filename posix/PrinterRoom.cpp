// The disk room reserved ahead of a printer file: reserved in steps, given up, given back.
#include "posix/PrinterRoom.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "posix/EndOfRun.h"

namespace srcpage::posix {

namespace {

int fallocateKeepingSize(int fd, off_t at, off_t length) {
  for (;;) {
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, at, length) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

void cutToSize(int fd) {
  struct stat info {};
  if (fd >= 0 && fstat(fd, &info) == 0) (void)ftruncate(fd, info.st_size);
}

PrinterRoom::PrinterRoom(Reserve reserve) : reserve_(reserve ? reserve : fallocateKeepingSize) {}

void PrinterRoom::begin(int fd) {
  *this = PrinterRoom(reserve_);
  fd_ = fd;
}

bool PrinterRoom::cover(std::uint64_t position, std::size_t size) {
  if (!active()) return false;
  if (!located_) {
    // Appended bytes land at the end, others at the offset.
    struct stat info {};
    const int flags = fcntl(fd_, F_GETFL);
    off_t at = lseek(fd_, 0, SEEK_CUR);
    if (flags >= 0 && (flags & O_APPEND) != 0 && fstat(fd_, &info) == 0) at = info.st_size;
    if (flags < 0 || at < 0) {
      giveUp();
      return false;
    }
    start_ = at - static_cast<off_t>(position);
    located_ = true;
  }
  if (position + size <= reservedEnd_) return true;
  // A write that would pass a file-size limit must go page-wise, so that it
  // fails on the page that met the limit.
  const off_t offset = start_ + static_cast<off_t>(position);
  off_t length = step;
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const auto largest = static_cast<off_t>(std::min<rlim_t>(limit.rlim_cur, INT64_MAX / 2));
    length = std::min(length, largest - offset);
  }
  if (length < static_cast<off_t>(size) || reserve_(fd_, offset, length) != 0) {
    giveUp();
    return false;
  }
  reservedEnd_ = position + static_cast<std::uint64_t>(length);
  emergency.printerRoom.store(fd_);
  return true;
}

void PrinterRoom::giveUp() {
  givenUp_ = true;
  // A reservation that failed half way may hold room all the same.
  cutToSize(fd_);
}

void PrinterRoom::end() {
  if (fd_ >= 0 && reservedEnd_ > 0) cutToSize(fd_);
  if (emergency.printerRoom.load() == fd_) emergency.printerRoom.store(-1);
  fd_ = -1;
  givenUp_ = true;
}

}  // namespace srcpage::posix
