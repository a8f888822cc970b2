// The end-of-run state: what a signal's handler or exitProcess puts right
// before the process goes (buffered bytes, terminal settings, a port's abort
// flag), and the async-signal-safe functions that do it.
#pragma once

#include <termios.h>

#include <atomic>

namespace srcpage::platform {
class Display;
struct WriteBuffer;
}  // namespace srcpage::platform

namespace srcpage::posix {
class TerminalDisplay;

// Only atomics and fixed storage, so the handler can read them at any moment
// of the normal code.
struct TerminalSlot {
  std::atomic<int> fd{-1};
  termios settings{};  // to put back
  termios active{};    // in force during the run, again after a stop
};

struct Emergency {
  // The printer's buffer, of a file, a FIFO or a device (a command is ended
  // instead); none while a held file waits or a block write is under way.
  std::atomic<platform::WriteBuffer*> printer{nullptr};
  std::atomic<platform::WriteBuffer*> standardOutput{nullptr};  // of standard output redirected
  std::atomic<int> printerRoom{-1};  // a printer file with room reserved past its end
  std::atomic<int> lpAbortFd{-1};    // a parallel port whose abort flag we set
  std::atomic<int> lpAbortPrevious{0};
  std::atomic<platform::Display*> display{nullptr};
  std::atomic<TerminalDisplay*> terminal{nullptr};  // the display, when it is one
  TerminalSlot terminals[8];
  // Handed over at a stop and not taken again yet (continued in the
  // background): nothing is drawn, nothing to put back.
  std::atomic<bool> terminalAway{false};
};

extern Emergency emergency;

// A handler may read them at any moment: none may take a lock.
static_assert(std::atomic<platform::WriteBuffer*>::is_always_lock_free);
static_assert(std::atomic<platform::Display*>::is_always_lock_free);
static_assert(std::atomic<TerminalDisplay*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

/// Writes a buffer's bytes out and empties it. Async-signal-safe.
void writeOutNow(platform::WriteBuffer* buffer);

/// Gives the parallel port its abort flag back. Async-signal-safe.
void restoreLpAbort();

/// Keeps a terminal's settings to put back (settings) and those of the run
/// (active); the slot's index, or -1 when all are taken.
int claimTerminalSlot(int fd, const termios& settings, const termios& active);

/// Puts a slot's settings back and frees it; nothing for -1.
void releaseTerminalSlot(int index);

/// Before a stop: every terminal as it was before the run. Async-signal-safe.
void putTerminalBack();

/// At a stop: every terminal as it was before the run, and the display
/// draws nothing until it is taken again. Async-signal-safe.
void handTerminalOver();

/// After a continue: the run's settings again; false while the process is
/// in the background. Async-signal-safe.
bool takeTerminal();

/// Before the process goes: the buffered bytes written out, the printer
/// file's reserved room given back, the terminal and the port put back.
/// Async-signal-safe.
void putEverythingBack();

}  // namespace srcpage::posix
