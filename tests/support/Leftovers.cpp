#include "support/Leftovers.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace srcpage::testsupport {

namespace {

// The clean-up, as a shell script in the root: "guard" waits for the end of
// standard input first and then takes every folder and the root itself;
// "tmux FOLDER" ends one folder's server and sessions. pkill -s takes a
// session whatever process groups its jobs made, and only that session.
constexpr const char* script = R"(# Ends what one test process left behind.
root=${0%/*}
end_tmux() {
  [ -S "$1/tmux.socket" ] || return 0
  panes=$(tmux -S "$1/tmux.socket" list-panes -a -F '#{pane_pid}' 2>/dev/null)
  tmux -S "$1/tmux.socket" kill-server 2>/dev/null
  for pane in $panes $(cat "$1/panes" 2>/dev/null); do
    pkill -KILL -s "$pane" 2>/dev/null
  done
  rm -f "$1/tmux.socket"
}
case $1 in
  tmux) end_tmux "$2" ;;
  guard)
    while read -r _; do :; done
    for folder in "$root"/*/; do end_tmux "${folder%/}"; done
    rm -rf "$root" ;;
esac
exit 0
)";

int run(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", actions, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

struct Root {
  std::filesystem::path path;
  pid_t owner = getpid();

  Root() {
    std::string pattern = (std::filesystem::temp_directory_path() / "srcpage-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path = pattern;
    std::ofstream(path / "cleanup.sh") << script;
    // The guard reads the pipe's other end, which closes when this process
    // ends, however it ends: the write end is ours alone (close-on-exec, and
    // the guard's shell closes it). The shell that starts the guard exits at
    // once, so the guard is no descendant of this process for anyone who
    // kills the process's tree.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    run({"sh", "-c", "sh \"$0\" guard <&3 3<&- & exit 0", (path / "cleanup.sh").string()},
        &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
    writeEnd = ends[1];
  }
  // At a normal end the root goes at once; the guard finds nothing left.
  ~Root() {
    if (getpid() != owner) return;  // a forked child's exit
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  int writeEnd = -1;
};

}  // namespace

const std::filesystem::path& leftoversRoot() {
  static Root root;
  return root.path;
}

void endTmuxIn(const std::filesystem::path& folder) {
  run({"sh", (leftoversRoot() / "cleanup.sh").string(), "tmux", folder.string()}, nullptr);
}

}  // namespace srcpage::testsupport
