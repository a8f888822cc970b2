// The command line of srcpage-preview.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/preview/Paper.h"

namespace srcpage::preview {

inline constexpr std::string_view programName = "srcpage-preview";
/// The name that stands for standard input as STREAM and standard output as OUT.
inline constexpr std::string_view standardStream = "-";
inline constexpr int defaultDpi = 150;

extern const std::string_view usage;
extern const std::string_view help;
extern const std::string_view version;

struct Options {
  std::string stream;
  std::string pdf;   // OUT without --text
  std::string text;  // OUT with --text, "-" without OUT
  std::string pngDirectory;
  int dpi = defaultDpi;
  const Paper* paper = &letterPaper;
  bool help = false;
  bool version = false;
};

/// The options of the arguments (without the program name); throws Failure
/// with the reason when they make no run.
Options parseOptions(const std::vector<std::string>& arguments);

}  // namespace srcpage::preview
