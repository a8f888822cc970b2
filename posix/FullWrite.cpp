// Writing a run of bytes to a descriptor whole, the one way every write-out does.
#include "posix/FullWrite.h"

#include <fcntl.h>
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

}  // namespace

int writeTryingFirst(int fd, const void* bytes, std::size_t size, const PrinterWait& wait,
                     std::size_t* written) {
  const auto* const first = static_cast<const uint8_t*>(bytes);
  const uint8_t* at = first;
  int error = 0;
  bool waitNext = false;
  bool screenShown = false;
  while (size > 0) {
    if (wait.pollFirst && !screenShown) {
      pollfd room{fd, POLLOUT, 0};
      if (::poll(&room, 1, 0) == 0) {
        if (wait.beforeWait) wait.beforeWait();
        screenShown = true;
      }
    }
    const ssize_t n =
        waitNext && !wait.waitForRoom ? writeBlocking(fd, at, size) : ::write(fd, at, size);
    waitNext = false;
    if (n > 0) {
      at += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) {
      error = EIO;
      break;
    }
    if (errno == EINTR) {
      if (wait.interrupted) wait.interrupted();
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      error = errno;
      break;
    }
    // It cannot take more now: the run is about to wait on it.
    if (!screenShown && wait.beforeWait) wait.beforeWait();
    screenShown = true;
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
