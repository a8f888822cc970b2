// The terminal-settings calls, tried again when a signal breaks them off.
#include "posix/TerminalSettings.h"

#include <cerrno>

#include "posix/WriteDeadline.h"

namespace srcpage::posix {

int getTerminalSettings(int fd, termios& settings) {
  while (::tcgetattr(fd, &settings) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int setTerminalSettings(int fd, int when, const termios& settings) {
  while (::tcsetattr(fd, when, &settings) != 0) {
    if (errno != EINTR) return errno;
    // Output that does not drain (a terminal held by Ctrl-S) must not keep
    // the end waiting.
    if (deadlinePassed()) {
      if (when == TCSANOW) return EINTR;
      when = TCSANOW;
    }
  }
  return 0;
}

int flushTerminal(int fd, int queue) {
  while (::tcflush(fd, queue) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace srcpage::posix
