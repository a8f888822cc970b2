// The terminal-settings calls, tried again when a signal breaks them off.
#pragma once

#include <termios.h>

namespace srcpage::posix {

/// tcgetattr, again after EINTR; 0 or the errno. Async-signal-safe.
int getTerminalSettings(int fd, termios& settings);

/// tcsetattr, again after EINTR (the continue after a SIGTTOU stop breaks
/// it off); 0 or the errno. Once the run's end may wait no longer, a
/// draining change is made at once instead. Async-signal-safe.
int setTerminalSettings(int fd, int when, const termios& settings);

/// tcflush, again after EINTR. Async-signal-safe.
int flushTerminal(int fd, int queue);

}  // namespace srcpage::posix
