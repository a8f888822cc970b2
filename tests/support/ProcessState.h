// A process's state letter as /proc shows it, for tests that watch the
// programs they start stop, go on and end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace srcpage::testsupport {

/// R, S, T, Z, ... of /proc/PID/stat; '?' once the process is gone.
inline char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

/// Waits up to two seconds for the process to be gone or a zombie nobody
/// reaped yet; its last state.
inline char endedState(pid_t pid) {
  char state = processState(pid);
  for (int i = 0; i < 200 && state != '?' && state != 'Z'; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    state = processState(pid);
  }
  return state;
}

}  // namespace srcpage::testsupport
