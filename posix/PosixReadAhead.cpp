// Serving a regular file's reads from large blocks read ahead.
#include "posix/PosixReadAhead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace srcpage::posix {

int ReadAhead::readAcross(int fd, std::span<uint8_t> buffer, std::size_t& got) {
  got = 0;
  while (got < buffer.size()) {
    if (position_ == fill_) {
      // After a short block the file's end was reached: what is delivered
      // goes back now, and only the next read asks the host again.
      if (got > 0 && !lastBlockWhole_) break;
      if (!block_) block_ = std::make_unique_for_overwrite<uint8_t[]>(blockSize);
      const ssize_t n = ::read(fd, block_.get(), blockSize);
      if (n < 0) {
        if (errno == EINTR) continue;
        // The bytes already delivered stand; the next read meets the fault.
        return got > 0 ? 0 : errno;
      }
      fill_ = static_cast<std::size_t>(n);
      position_ = 0;
      lastBlockWhole_ = fill_ == blockSize;
      if (n == 0) break;
    }
    const std::size_t part = std::min(buffer.size() - got, fill_ - position_);
    std::memcpy(buffer.data() + got, block_.get() + position_, part);
    position_ += part;
    got += part;
  }
  return 0;
}

}  // namespace srcpage::posix
