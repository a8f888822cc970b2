// Runs a command on a new pseudo-terminal of 80 x 25 and counts the bytes it
// writes to the terminal: ptyrun COMMAND [ARGS...]
// Prints the count on standard output; the command's exit status is ours.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ptyrun COMMAND [ARGS...]\n");
    return 2;
  }
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("ptyrun");
    return 1;
  }
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int slave = open(ptsname(master), O_RDWR);
    if (slave < 0) _exit(126);
    ioctl(slave, TIOCSCTTY, 0);
    ioctl(slave, TIOCSWINSZ, &size);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(slave);
    close(master);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  unsigned long long total = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      total += static_cast<unsigned long long>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the terminal's last user has gone
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::printf("%llu\n", total);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
