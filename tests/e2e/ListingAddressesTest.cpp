// The report's address of each failure stays what it has always been: it is
// made of the listing's call site, so moving a call moves it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <string>

#include "support/NumberedLines.h"
#include "support/ProgramRun.h"
#include "support/Scratch.h"

namespace srcpage::testsupport {
namespace {

TEST(ListingAddresses, EachFailureKeepsItsAddress) {
  // name listed, what the file holds, the file-size limit in bytes (0:
  // none), the report line
  struct Case {
    const char* name;
    std::string bytes;
    long sizeLimit;
    const char* report;
  };
  const std::string hundredLines = numberedLines(100, 1);
  const std::string fortyNine = hundredLines.substr(0, hundredLines.find("line 50"));
  const Case cases[] = {
      {"missing.txt", "", 0, "File not found in module SRCPAGE  at address 1C4A:4492"},
      {"long.txt", std::string(40000, 'x') + "\r\n", 0,
       "Illegal function call in module SRCPAGE  at address 1C4A:4614"},
      {"KYBD:", "", 0, "Illegal function call in module SRCPAGE  at address 1C4A:459C"},
      // A file printer meets its limit at byte 1,024, the "4" of "line 47": the
      // report names that line's text, as a device failing at that byte does,
      // also when a later line fails on its own before the page is written out.
      {"pages.txt", hundredLines, 1024, "Device I/O error in module SRCPAGE  at address 1C4A:5214"},
      {"toolong.txt", fortyNine + std::string(40000, 'z') + "\r\n", 1024,
       "Device I/O error in module SRCPAGE  at address 1C4A:5214"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch("srcpage-address");
    if (!c.bytes.empty()) writeFile(scratch.file(c.name), c.bytes);
    ProgramRun run{.directory = scratch.path(),
                   .arguments = {c.name},
                   .environment = {{"SRCPAGE_LPT1", scratch.file("lpt1.prn").string()}},
                   .output = scratch.file("screen.txt")};
    if (c.sizeLimit > 0) {
      run.prepare = [limit = c.sizeLimit] {
        const rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        std::signal(SIGXFSZ, SIG_IGN);
        return setrlimit(RLIMIT_FSIZE, &size) == 0;
      };
    }
    EXPECT_EQ(runProgram(SRCPAGE_BINARY, run), 1);
    const std::string screen = readFile(scratch.file("screen.txt"));
    EXPECT_NE(screen.find(std::string("\r\n") + c.report + "\r\n"), std::string::npos) << screen;
  }
}

}  // namespace
}  // namespace srcpage::testsupport
