// Starting, feeding, finishing and ending a printer command, and the tail of its output.
#include "posix/PrinterCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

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

int PrinterCommand::start(const std::string& command) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* pair : {in, out, err}) {
      closeFd(pair[0]);
      closeFd(pair[1]);
    }
  };
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    const int error = errno;
    closeAll();
    return error;
  }

  posix_spawn_file_actions_t files;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&files);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&files, in[0], 0);
  posix_spawn_file_actions_adddup2(&files, out[1], 1);
  posix_spawn_file_actions_adddup2(&files, err[1], 2);
  // Nothing of ours beyond the three: not the terminal, not the source.
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  // A group of its own, so that it can be ended whole, and the signals this
  // program ignores for itself back at their defaults; nothing held.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  char shell[] = "/bin/sh";
  char name[] = "sh";
  char option[] = "-c";
  std::string text = command;
  char* argv[] = {name, option, text.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, shell, &files, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    closeAll();
    return spawned;
  }
  pid_ = pid;
  runningGroup.store(pid);
  closeFd(in[0]);
  closeFd(out[1]);
  closeFd(err[1]);
  input_ = in[1];
  output_fd_ = out[0];
  error_fd_ = err[0];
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

int PrinterCommand::write(const uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(input_, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) return n == 0 ? EIO : errno;
    // Full: until it takes more, what it says is read, so that it never
    // waits on its own output meanwhile.
    pollfd fds[3] = {{input_, POLLOUT, 0}, {output_fd_, POLLIN, 0}, {error_fd_, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0 && errno != EINTR) return errno;
    drain(output_fd_, output_);
    drain(error_fd_, error_);
  }
  return 0;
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
  // holds the pipes open.
  while (!reap(false)) {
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
