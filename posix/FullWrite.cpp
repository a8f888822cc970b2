// Writing a run of bytes to a descriptor whole, the one way every write-out does.
#include "posix/FullWrite.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "posix/WriteDeadline.h"

namespace srcpage::posix {

int writeFully(int fd, const void* bytes, std::size_t size, OnWouldBlock onWouldBlock,
               std::size_t* written) {
  const auto* const first = static_cast<const uint8_t*>(bytes);
  const uint8_t* at = first;
  int error = 0;
  while (size > 0) {
    // The run's end waited long enough: what is left is dropped.
    if (deadlinePassed()) {
      error = ETIMEDOUT;
      break;
    }
    ssize_t n = ::write(fd, at, size);
    if (n > 0) {
      at += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) {
      error = EIO;
      break;
    }
    if (errno == EINTR) continue;
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || onWouldBlock == OnWouldBlock::fail) {
      error = errno;
      break;
    }
    pollfd wait{fd, POLLOUT, 0};
    constexpr int roomWithinMs = 1000;
    int ready = ::poll(&wait, 1, roomWithinMs);
    if (ready < 0 && errno == EINTR) continue;  // a signal is no reason to drop the rest
    if (ready <= 0) {
      error = ready < 0 ? errno : EAGAIN;
      break;
    }
  }
  if (written != nullptr) *written = static_cast<std::size_t>(at - first);
  return error;
}

}  // namespace srcpage::posix
