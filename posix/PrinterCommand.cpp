// Starting, feeding, finishing and ending a printer command, and the tail of its output.
#include "posix/PrinterCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>

#include "posix/FullWrite.h"
#include "posix/ScreenPace.h"

extern char** environ;

namespace srcpage::posix {

namespace {

// The process group of the command that runs now, for a signal's handler.
std::atomic<pid_t> runningGroup{0};

// How long a command that stopped reading may take to end by itself.
constexpr int graceMilliseconds = 2000;

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what fd holds now into tail; closes it at its end.
void drain(int& fd, StreamTail& tail) {
  char buffer[4096];
  while (fd >= 0) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      tail.add(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      closeFd(fd);
    } else if (errno == EAGAIN) {
      return;
    }
  }
}

}  // namespace

void StreamTail::add(const char* bytes, std::size_t size) {
  bytes_.append(bytes, size);
  // Cut in steps, so that a long stream costs no more than a short one.
  if (bytes_.size() > 2 * kept) bytes_.erase(0, bytes_.size() - kept);
}

std::string StreamTail::text() const {
  return bytes_.size() > kept ? bytes_.substr(bytes_.size() - kept) : bytes_;
}

void endPrinterCommandNow() {
  const pid_t group = runningGroup.load();
  if (group > 0) ::kill(-group, SIGKILL);
}

PrinterCommand::~PrinterCommand() {
  if (pid_ > 0 && !ended_) end(false);
  closeFd(input_);
  closeFd(output_fd_);
  closeFd(error_fd_);
  closeFd(pidfd_);
}

namespace {

// Its pipe as large as the system lets us make it, so that the listing and
// the command work side by side: a full pipe keeps the run waiting.
void enlargePipe(int fd) {
  constexpr int largest = 1024 * 1024;
  constexpr int usual = 64 * 1024;
  for (int size = largest; size > usual; size /= 2) {
    if (fcntl(fd, F_SETPIPE_SZ, size) >= 0) return;
  }
}

// In the new process, up to the shell: only system calls, as after a fork.
[[noreturn]] void becomeCommand(char* const argv[], const int in[2], const int out[2],
                                const int err[2], int report, pid_t parent) {
  // A group of its own, so that it can be ended whole; it dies with the run,
  // even when the run is killed where nothing can be caught.
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  // Handlers are the run's; what it ignores for itself is back at the
  // defaults; nothing held.
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0) continue;
    const bool ignoredByUs = signal == SIGPIPE || signal == SIGXFSZ;
    if (current.sa_handler == SIG_IGN && !ignoredByUs) continue;
    if (current.sa_handler == SIG_DFL) continue;
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigaction(signal, &defaults, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) {
    const int error = errno;
    (void)!::write(report, &error, sizeof error);
    _exit(127);
  }
  // Nothing of ours beyond the three: not the terminal, not the source. The
  // report pipe closes at the exec by itself.
  if (report > 3) syscall(SYS_close_range, 3U, static_cast<unsigned>(report) - 1, 0U);
  syscall(SYS_close_range, static_cast<unsigned>(report) + 1, ~0U, 0U);
  execve("/bin/sh", argv, environ);
  const int error = errno;
  (void)!::write(report, &error, sizeof error);
  _exit(127);
}

}  // namespace

int PrinterCommand::start(const std::string& command, std::function<void()> beforeWait) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int report[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* pair : {in, out, err, report}) {
      closeFd(pair[0]);
      closeFd(pair[1]);
    }
  };
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 ||
      pipe2(report, O_CLOEXEC) != 0) {
    const int error = errno;
    closeAll();
    return error;
  }
  enlargePipe(in[1]);

  char name[] = "sh";
  char option[] = "-c";
  std::string text = command;
  char* argv[] = {name, option, text.data(), nullptr};
  // No handler of ours may run in the new process before it is the shell.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &previous);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) becomeCommand(argv, in, out, err, report[1], parent);
  const int forkError = errno;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) {
    closeAll();
    return forkError;
  }
  // The shell's group, set from here too, so that it is there before anyone
  // may end it.
  setpgid(pid, pid);
  closeFd(report[1]);
  int execError = 0;
  ssize_t got = 0;
  do {
    got = ::read(report[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof execError)) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    closeAll();
    return execError;
  }
  pid_ = pid;
  runningGroup.store(pid);
  closeFd(report[0]);
  closeFd(in[0]);
  closeFd(out[1]);
  closeFd(err[1]);
  input_ = in[1];
  output_fd_ = out[0];
  error_fd_ = err[0];
  beforeWait_ = std::move(beforeWait);
  for (int fd : {input_, output_fd_, error_fd_}) setNonBlocking(fd);
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  return 0;
}

bool PrinterCommand::pump(int timeoutMs) {
  pollfd fds[3];
  nfds_t count = 0;
  for (int fd : {output_fd_, error_fd_, pidfd_}) {
    if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
  }
  if (count == 0) return false;
  if (poll(fds, count, timeoutMs) < 0 && errno != EINTR) return false;
  drain(output_fd_, output_);
  drain(error_fd_, error_);
  return true;
}

int PrinterCommand::waitForRoom() {
  // Until it takes more, what it says is read, so that it never waits on its
  // own output meanwhile.
  pollfd fds[3] = {{input_, POLLOUT, 0}, {output_fd_, POLLIN, 0}, {error_fd_, POLLIN, 0}};
  if (poll(fds, 3, -1) < 0 && errno != EINTR) return errno;
  drain(output_fd_, output_);
  drain(error_fd_, error_);
  return 0;
}

int PrinterCommand::write(const uint8_t* bytes, std::size_t size) {
  const PrinterWait wait{.beforeWait = beforeWait_,
                         .waitForRoom = [this](int) { return waitForRoom(); }};
  return writeTryingFirst(input_, bytes, size, wait);
}

bool PrinterCommand::readerGone() {
  if (input_ < 0) return true;
  // A look is a system call: one a millisecond at most, so that a listing of
  // many short pages pays next to nothing for them.
  const int64_t nanoseconds = ScreenPace::monotonicNow();
  if (nanoseconds - lastLook_ < lookInterval) return false;
  lastLook_ = nanoseconds;
  pollfd input{input_, POLLOUT, 0};
  return poll(&input, 1, 0) > 0 && (input.revents & POLLERR) != 0;
}

// Its end, when it has come (or, with wait, once it comes); true when reaped.
bool PrinterCommand::reap(bool wait) {
  if (ended_) return true;
  int status = 0;
  pid_t got = 0;
  do {
    got = waitpid(pid_, &status, wait ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return false;
  // The group may be reused from here on: no handler may end it any more.
  runningGroup.store(0);
  ended_ = true;
  if (got > 0 && WIFEXITED(status)) exitStatus_ = WEXITSTATUS(status);
  if (got > 0 && WIFSIGNALED(status)) signal_ = WTERMSIG(status);
  drain(output_fd_, output_);
  drain(error_fd_, error_);
  closeFd(pidfd_);
  return true;
}

bool PrinterCommand::finish() {
  closeFd(input_);
  // Its output up to its end, or up to its exit where something it started
  // holds the pipes open; the screen is made current only when it does not
  // end at once.
  bool waited = false;
  while (!reap(false)) {
    if (!waited && beforeWait_) beforeWait_();
    waited = true;
    if (!pump(pidfd_ >= 0 || output_fd_ >= 0 || error_fd_ >= 0 ? -1 : 50)) {
      reap(true);
      break;
    }
  }
  closeFd(output_fd_);
  closeFd(error_fd_);
  return exitStatus_ == 0;
}

void PrinterCommand::end(bool afterWriteFault) {
  if (ended_ || pid_ <= 0) return;
  if (afterWriteFault) {
    closeFd(input_);
    if (!reap(false) && beforeWait_) beforeWait_();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMilliseconds);
    while (!reap(false) && std::chrono::steady_clock::now() < deadline) {
      if (!pump(50)) {
        struct timespec pause = {0, 20'000'000};
        nanosleep(&pause, nullptr);
      }
    }
  }
  if (!ended_) {
    ::kill(-pid_, SIGKILL);
    endedByUs_ = true;
  }
  closeFd(input_);
  reap(true);
  closeFd(output_fd_);
  closeFd(error_fd_);
}

}  // namespace srcpage::posix
