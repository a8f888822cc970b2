/*
 * Checks that hostOptionText gives a text when --help or --version is the single argument, and
 * nullopt for the other command lines tried here.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/HostOptions.h"

namespace srcpage::runtime {
namespace {

std::optional<std::string> textFor(std::vector<const char*> arguments) {
  // The program's name fills slot 0 as in a real argv, so a test passes just what follows it; {}
  // thus stands for a call with one entry.
  arguments.insert(arguments.begin(), "srcpage");
  auto text = hostOptionText(static_cast<int>(arguments.size()), arguments.data());
  if (!text) return std::nullopt;
  return std::string(*text);
}

TEST(HostOptions, OnlyHelpOrVersionAsTheOneArgumentIsAnOption) {
  // A missing text becomes "" here, so the check fails instead of reading an empty optional.
  EXPECT_TRUE(textFor({"--help"}).value_or("").starts_with("usage: srcpage FILE\n"));
  EXPECT_EQ(textFor({"--version"}), "srcpage " SRCPAGE_VERSION "\n");
  // Everything else names the file to list, as it always did.
  const std::vector<std::vector<const char*>> fileNames = {
      {}, {"--HELP"}, {"-h"}, {"--help", "x"}, {"x", "--version"}, {"--version "}, {" --help"},
  };
  for (const auto& arguments : fileNames) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    EXPECT_EQ(textFor(arguments), std::nullopt);
  }
}

TEST(HostOptions, HelpShowsEachFormOfThePrinter) {
  const std::string help = textFor({"--help"}).value_or("");
  for (const char* form :
       {"SRCPAGE_LPT1=listing.prn ", "SRCPAGE_LPT1=/dev/usb/lp0 ", "SRCPAGE_LPT1='|lp -o raw' ",
        "SRCPAGE_LPT1='|srcpage-preview - - | lp'", "SRCPAGE_TEXT=unix"}) {
    EXPECT_NE(help.find(form), std::string::npos) << form;
  }
}

}  // namespace
}  // namespace srcpage::runtime
