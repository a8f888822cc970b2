// Writing a run of bytes to a descriptor whole, the one way every write-out does.
#include "posix/FullWrite.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "posix/WriteDeadline.h"

namespace srcpage::posix {

int writeFully(int fd, const void* bytes, std::size_t size, OnWouldBlock onWouldBlock) {
  const auto* at = static_cast<const uint8_t*>(bytes);
  while (size > 0) {
    // The run's end waited long enough: what is left is dropped.
    if (deadlinePassed()) return ETIMEDOUT;
    ssize_t n = ::write(fd, at, size);
    if (n > 0) {
      at += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return EIO;
    if (errno == EINTR) continue;
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || onWouldBlock == OnWouldBlock::fail) {
      return errno;
    }
    pollfd wait{fd, POLLOUT, 0};
    constexpr int roomWithinMs = 1000;
    int ready = ::poll(&wait, 1, roomWithinMs);
    if (ready < 0 && errno == EINTR) continue;  // a signal is no reason to drop the rest
    if (ready < 0) return errno;
    if (ready == 0) return EAGAIN;
  }
  return 0;
}

}  // namespace srcpage::posix
