// Terminal bytes shown readably in failure messages: ESC as \e, other
// control bytes as \xN.
#pragma once

#include <string>

namespace srcpage::testsupport {

inline std::string visible(const std::string& bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c == 033) {
      shown += "\\e";
    } else if (c < 32) {
      shown += "\\x" + std::to_string(c);
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

}  // namespace srcpage::testsupport
