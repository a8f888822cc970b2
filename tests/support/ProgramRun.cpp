/*
 * Starts a program in a forked child, prepares that child step by step, then polls until it ends
 * and turns its wait status into one number. startProgram hands back only the process id, so a
 * test can act on the running program before passing that id to waitForProgram; runProgram does
 * both at once. The child reports its own failures through its exit code: 126 for set-up,
 * notPrepared for the run's own check, 127 when the program cannot be executed.
 */
#include "support/ProgramRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace srcpage::testsupport {

pid_t startProgram(const std::string& binary, const ProgramRun& run) {
  // Everything the child needs is made before the fork.
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& argument : run.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    // Its own session, yet it ends with the test (killed at its time limit).
    setsid();
    // The parent may die between fork and prctl, and then no signal would come; the changed parent
    // id reveals that.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(126);
    if (chdir(run.directory.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int out = open(run.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Sharing one descriptor shares its file offset, so output and errors follow each other
    // instead of overwriting.
    int err = run.error.empty() ? out : open(run.error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (err != out) close(err);
    close(in);
    close(out);
    // Closed only after the dup2 calls, which would open 0, 1 and 2 again.
    for (int fd : run.closed) close(fd);
    for (const auto& [name, value] : run.environment) setenv(name.c_str(), value.c_str(), 1);
    // Runs after the settings, so a name in both lists ends up unset.
    for (const std::string& name : run.unset) unsetenv(name.c_str());
    if (run.prepare && !run.prepare()) _exit(notPrepared);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  return child;
}

int waitForProgram(pid_t child) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      // Reaps the killed child, whose result is then 128 + 9 = 137.
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the program did not end";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int runProgram(const std::string& binary, const ProgramRun& run) {
  return waitForProgram(startProgram(binary, run));
}

}  // namespace srcpage::testsupport
