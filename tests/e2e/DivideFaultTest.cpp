// The built program meeting a real divide fault of the processor while it
// lists: the report of a divide error, and the run ended as any failed one.
#include <gtest/gtest.h>

#include <string>

#include "support/ProgramRun.h"
#include "support/ProgramTexts.h"
#include "support/Scratch.h"

namespace {

using namespace srcpage::testsupport;

#if defined(__x86_64__)
TEST(DivideFault, AProcessorDivideFaultEndsTheRunWithTheDivisionReport) {
  ScratchDirectory scratch("srcpage-divide");
  writeFile(scratch.file("divide.txt"), "hello\r\n");
  ProgramRun run{.directory = scratch.path(), .arguments = {"divide.txt"}};
  // The sanitizers must come first of all libraries: the program without them.
  run.environment = {{"SRCPAGE_LPT1", "lpt1.prn"}, {"LD_PRELOAD", DIVIDE_AT_THE_SOURCE}};
  run.unset = {"NO87"};
  run.output = scratch.file("stdout.txt");
  run.error = scratch.file("stderr.txt");
  EXPECT_EQ(runProgram(SRCPAGE_UNSANITIZED_BINARY, run), 1);
  EXPECT_EQ(maskAddresses(readFile(scratch.file("stdout.txt"))),
            std::string(greetingText) + "\r\nSetting up to list DIVIDE.TXT.\r\n" +
                locatedReport("Division by zero"));
  EXPECT_EQ(readFile(scratch.file("lpt1.prn")), setUpLine);
  EXPECT_EQ(readFile(scratch.file("stderr.txt")), "srcpage: Division by zero\n");
}
#endif

}  // namespace
