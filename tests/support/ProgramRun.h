// Runs a built program as a script would: in its own session, without a
// terminal, standard input from /dev/null, standard output and standard
// error into one file, or each into its own.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace srcpage::testsupport {

struct ProgramRun {
  std::filesystem::path directory{};  // the working directory
  std::vector<std::string> arguments{};
  std::map<std::string, std::string> environment{};  // set over the inherited ones
  std::vector<std::string> unset{};                  // taken out of the environment
  std::vector<int> closed{};                         // of descriptors 0, 1 and 2
  std::filesystem::path output{};                    // standard output and error
  std::filesystem::path error{};                     // standard error apart, when set
  /// Runs in the child before the program starts; false ends it with exit
  /// code 77 instead.
  std::function<bool()> prepare{};
};

/// Exit code 77 from ProgramRun::prepare.
inline constexpr int notPrepared = 77;

/// Starts the program; its process id.
pid_t startProgram(const std::string& binary, const ProgramRun& run);

/// Waits for a started program: its exit code, 128 + the signal when a
/// signal ended it. A run that does not end within 30 seconds, well inside
/// the test's own time limit, is killed and fails the test.
int waitForProgram(pid_t child);

/// Starts the program and waits for it.
int runProgram(const std::string& binary, const ProgramRun& run);

}  // namespace srcpage::testsupport
