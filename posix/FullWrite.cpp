// Writing a run of bytes to a descriptor whole, the one way every write-out does.
#include "posix/FullWrite.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "posix/WriteDeadline.h"

namespace srcpage::posix {

namespace {

// One write that may wait: the descriptor blocking for its length.
ssize_t writeBlocking(int fd, const uint8_t* at, std::size_t size) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  const ssize_t n = ::write(fd, at, size);
  const int error = errno;
  if (flags >= 0) fcntl(fd, F_SETFL, flags);
  errno = error;
  return n;
}

// One write of what is left, past the bytes it took: 0 when it took some,
// else its errno (EIO for a write that took none).
int writeOnce(int fd, const uint8_t*& at, std::size_t& size, bool blocking = false) {
  const ssize_t n = blocking ? writeBlocking(fd, at, size) : ::write(fd, at, size);
  if (n > 0) {
    at += n;
    size -= static_cast<std::size_t>(n);
    return 0;
  }
  return n == 0 ? EIO : errno;
}

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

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
    const int failure = writeOnce(fd, at, size);
    if (failure == 0 || failure == EINTR) continue;
    if (!wouldBlock(failure) || onWouldBlock == OnWouldBlock::fail) {
      error = failure;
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

int writeTryingFirst(int fd, const void* bytes, std::size_t size, const PrinterWait& wait,
                     std::size_t* written) {
  const auto* const first = static_cast<const uint8_t*>(bytes);
  const uint8_t* at = first;
  int error = 0;
  bool waitNext = false;
  bool screenShown = false;
  auto showScreen = [&] {
    if (!screenShown && wait.beforeWait) wait.beforeWait();
    screenShown = true;
  };
  while (size > 0) {
    if (wait.pollFirst && !screenShown) {
      pollfd room{fd, POLLOUT, 0};
      if (::poll(&room, 1, 0) == 0) showScreen();
    }
    const int failure = writeOnce(fd, at, size, waitNext);
    waitNext = false;
    if (failure == 0) continue;
    if (failure == EINTR) {
      if (wait.interrupted) wait.interrupted();
      continue;
    }
    if (!wouldBlock(failure)) {
      error = failure;
      break;
    }
    // It cannot take more now: the run is about to wait on it.
    showScreen();
    if (wait.waitForRoom) {
      error = wait.waitForRoom(fd);
      if (error != 0) break;
    } else {
      waitNext = true;
    }
  }
  if (written != nullptr) *written = static_cast<std::size_t>(at - first);
  return error;
}

}  // namespace srcpage::posix
