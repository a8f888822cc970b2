// The built srcpage run as the end-to-end tests run it: without a terminal,
// its printer a file, and what it printed and wrote kept.
#pragma once

#include <filesystem>
#include <string>

#include "support/ProgramRun.h"
#include "support/Scratch.h"

namespace srcpage::testsupport {

struct ListingRun {
  int exitCode = -1;
  std::string printed;
  std::string standardOutput;
};

/// Runs the test's SRCPAGE_BINARY in directory (unless the run names its
/// own) with NO87 unset, standard output into stdout.txt there, and the
/// printer in printer, lpt1.prn in directory by default, unless the run's
/// environment names another.
inline ListingRun listIn(const std::filesystem::path& directory, ProgramRun program,
                         const std::filesystem::path& printer = {}) {
  const std::filesystem::path printerFile = printer.empty() ? directory / "lpt1.prn" : printer;
  if (program.directory.empty()) program.directory = directory;
  if (!program.environment.contains("SRCPAGE_LPT1")) {
    program.environment["SRCPAGE_LPT1"] = printerFile.string();
  }
  program.unset.push_back("NO87");
  program.output = directory / "stdout.txt";
  ListingRun run;
  run.exitCode = runProgram(SRCPAGE_BINARY, program);
  run.printed = readFile(printerFile);
  run.standardOutput = readFile(program.output);
  return run;
}

}  // namespace srcpage::testsupport
