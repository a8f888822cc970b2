// A Unix text file prints as its lines: the built program lists it exactly
// as it lists the file's CR LF copy in code page 437, tabs as blanks, under
// the same name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/HeaderClock.h"
#include "support/ListingRun.h"
#include "support/ProgramRun.h"
#include "support/ProgramTexts.h"
#include "support/Scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace srcpage::testsupport;

ListingRun list(const fs::path& directory, const std::string& name) {
  return listIn(directory, {.arguments = {name}, .unset = {"SRCPAGE_TEXT"}});
}

TEST(UnixTextTest, AUnixFileListsAsItsCrLfCopyInCodePage437) {
  // Each line as the Unix file holds it and as its converted copy does.
  std::vector<std::pair<std::string, std::string>> lines = {
      {"\xEF\xBB\xBF/* gr\xC3\xBC\xC3\x9F"
       "e */",
       "/* gr\x81\xE1"
       "e */"},
      {"\tint x;\t/* \xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 */",
       "        int x;  /* \xDA\xC4\xBF */"},
      {"\t\t\xE2\x94\x82 caf\xC3\xA9 \xE2\x82\xAC", std::string(16, ' ') + "\xB3 caf\x82 EUR"},
      {"a\tb", "a       b"},
      {"\t\t\t\t" + std::string(65, 'w'), std::string(32, ' ') + std::string(65, 'w')},
      {"\xE2\x94\x94\xE2\x94\x80\xE2\x94\x98", "\xC0\xC4\xD9"},
      {"form\x0c"
       "feed\x1b",
       "form\x0c"
       "feed\x1b"},
      {"", ""},
  };
  for (int i = 1; i <= 60; ++i)
    lines.emplace_back("\tline " + std::to_string(i), "        line " + std::to_string(i));
  std::string unixFile;
  std::string crLfCopy;
  for (const auto& [unixLine, dosLine] : lines) {
    unixFile += unixLine + "\n";
    crLfCopy += dosLine + "\r\n";
  }
  unixFile += "mixed\r\nlast";  // a CR LF among the line feeds; no line end at the end
  crLfCopy += "mixed\r\nlast\r\n";

  // The same UTF-8 name for both: the header prints it in code page 437.
  const std::string name =
      "\xC3\xBCn\xC3\xAF"
      "c\xC3\xB6"
      "d\xC3\xA9.c";
  ScratchDirectory scratch("srcpage-unix");
  fs::create_directories(scratch.file("unix"));
  fs::create_directories(scratch.file("dos"));
  writeFile(scratch.file("unix") / name, unixFile);
  writeFile(scratch.file("dos") / name, crLfCopy);
  const ListingRun unixListing = list(scratch.file("unix"), name);
  const ListingRun dosListing = list(scratch.file("dos"), name);
  ASSERT_EQ(unixListing.exitCode, 0) << unixListing.standardOutput;
  ASSERT_EQ(dosListing.exitCode, 0) << dosListing.standardOutput;
  EXPECT_EQ(withoutHeaderClock(unixListing.printed), withoutHeaderClock(dosListing.printed));

  EXPECT_NE(unixListing.printed.find("\x81N\x8B"
                                     "C\x94"
                                     "D\x82.C\r\n"),
            std::string::npos);
  // The tabs are the fold's indentation: the line of 97 columns is two pieces.
  const std::string margin(9 + 32, ' ');
  EXPECT_NE(unixListing.printed.find(margin + "\xDA " + std::string(43, 'w') + "\r\n" + margin +
                                     "\xC0 " + std::string(22, 'w') + "\r\n"),
            std::string::npos);
  // Standard output, redirected, keeps the name's bytes as typed.
  EXPECT_NE(unixListing.standardOutput.find("Setting up to list \xC3\xBCN\xC3\xAF"
                                            "C\xC3\xB6"
                                            "D\xC3\xA9.C.\r\n"),
            std::string::npos)
      << testing::PrintToString(unixListing.standardOutput);
  EXPECT_NE(unixListing.standardOutput.find("Processing page 2 "), std::string::npos);
}

}  // namespace
