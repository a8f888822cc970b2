// The built program under an address-space limit stepped through the whole
// range where start-up runs short: "Out of memory" or a complete listing,
// never an abort.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "support/ProgramRun.h"
#include "support/ProgramTexts.h"
#include "support/Scratch.h"

namespace {

using namespace srcpage::testsupport;

// The loader's own failure to map the program and its libraries, before
// any of the program's code runs.
constexpr int notLoaded = 127;

TEST(MemoryLimit, EveryLimitGivesOutOfMemoryOrTheListing) {
  ScratchDirectory scratch("srcpage-memory");
  writeFile(scratch.file("a.txt"), "hello\r\nworld\r\n");
  int listed = 0;
  int reported = 0;
  // From where nothing loads to where everything fits, in steps finer than
  // any one allocation of start-up.
  for (rlim_t kilobytes = 4000; kilobytes <= 9000; kilobytes += 8) {
    ProgramRun run{.directory = scratch.path(), .arguments = {"a.txt"}};
    run.environment = {{"SRCPAGE_LPT1", "lpt1.prn"}};
    run.unset = {"NO87"};
    run.output = scratch.file("out.txt");
    run.prepare = [kilobytes] {
      const rlimit limit{kilobytes * 1024, kilobytes * 1024};
      return setrlimit(RLIMIT_AS, &limit) == 0;
    };
    const int status = runProgram(SRCPAGE_UNSANITIZED_BINARY, run);
    const std::string out = readFile(scratch.file("out.txt"));
    SCOPED_TRACE(std::to_string(kilobytes) + " KB: " + out);
    if (status == notLoaded) {
      EXPECT_EQ(reported + listed, 0) << "a smaller limit ran further";
    } else if (status == 1) {
      ++reported;
      EXPECT_TRUE(out.starts_with("\r\nOut of memory\r\n") ||
                  out.find(reportStart("Out of memory")) != std::string::npos);
    } else {
      ASSERT_EQ(status, 0);
      ++listed;
      EXPECT_NE(out.find("PRINTING WILL BE COMPLETE SOON."), std::string::npos);
    }
  }
  EXPECT_GT(reported, 0);
  EXPECT_GT(listed, 0);
}

}  // namespace
