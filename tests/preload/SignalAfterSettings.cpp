// Preloaded into the program: a SIGTERM right after its first terminal setting.
#include <dlfcn.h>
#include <signal.h>
#include <termios.h>

extern "C" int tcsetattr(int fd, int when, const termios* settings) {
  using Call = int (*)(int, int, const termios*);
  static Call real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "tcsetattr"));
  static bool sent = false;
  const int result = real(fd, when, settings);
  if (!sent && (settings->c_lflag & ECHO) == 0) {
    sent = true;
    raise(SIGTERM);
  }
  return result;
}
