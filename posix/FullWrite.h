// Writing a run of bytes to a descriptor whole, the one way every write-out does.
#pragma once

#include <cstddef>
#include <functional>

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

/// How a printer that may keep the run waiting is waited for: what is done
/// once before the first wait (the screen made current), and the wait itself.
struct PrinterWait {
  std::function<void()> beforeWait = {};
  /// A write that a signal broke off, before it is tried again: where a
  /// divide trap sent meanwhile is taken.
  std::function<void()> interrupted = {};
  /// For a descriptor that stays blocking (shared with whoever handed it to
  /// us, or a device whose driver may not honour O_NONBLOCK): each write is
  /// tried by a poll first.
  bool pollFirst = false;
  /// Until fd may take more: 0, or the errno that ends the write. Without
  /// one, the next write waits itself (a blocking write), which every kind
  /// of descriptor honours, also a device that cannot be polled.
  std::function<int(int fd)> waitForRoom = {};
};

/// Writes all size bytes to a non-blocking descriptor as writeFully does,
/// each write tried without waiting first: only when the descriptor takes
/// nothing more does beforeWait run, and then the wait. A printer that keeps
/// up never calls it. 0, or the errno of the write that failed; how many went
/// through goes to written when given. Not for a signal's handler.
int writeTryingFirst(int fd, const void* bytes, std::size_t size, const PrinterWait& wait,
                     std::size_t* written = nullptr);

}  // namespace srcpage::posix
