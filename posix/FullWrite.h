// Writing a run of bytes to a descriptor whole, the one way every write-out does.
#pragma once

#include <cstddef>

namespace srcpage::posix {

/// What a write that would block (EAGAIN) means to the caller.
enum class OnWouldBlock {
  fail,          // the fault it is: reported at once
  waitForSpace,  // a terminal behind a non-blocking descriptor: up to a second for room
};

/// Writes all size bytes, again after EINTR; 0, or the errno of the write
/// that failed (EIO for one that wrote nothing, EAGAIN when no room came
/// within the wait, ETIMEDOUT when the run's end can wait no longer). How
/// many went through, also when one failed, goes to written when given.
/// Async-signal-safe: the end-of-run code calls it from the handlers.
int writeFully(int fd, const void* bytes, std::size_t size, OnWouldBlock onWouldBlock,
               std::size_t* written = nullptr);

}  // namespace srcpage::posix
