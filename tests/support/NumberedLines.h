// The source file of tests that need a listing of some length: CR LF lines
// that each say their number, so that any one of them is told apart.
#pragma once

#include <string>

namespace srcpage::testsupport {

/// count lines "line N", N from first on.
inline std::string numberedLines(int count, int first = 0) {
  std::string lines;
  for (int i = first; i < first + count; ++i) lines += "line " + std::to_string(i) + "\r\n";
  return lines;
}

}  // namespace srcpage::testsupport
