// Preloaded into the program: its terminal never drains, as a serial line
// held by flow control. A change back to settings that echo, made once the
// output has drained (TCSADRAIN), waits until a signal breaks it off.
#include <dlfcn.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

extern "C" int tcsetattr(int fd, int when, const termios* settings) {
  using Call = int (*)(int, int, const termios*);
  static Call real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "tcsetattr"));
  if (when == TCSADRAIN && (settings->c_lflag & ECHO) != 0) {
    pause();
    errno = EINTR;
    return -1;
  }
  return real(fd, when, settings);
}
