// A printer stream with the clock texts of its page headers masked, so that
// two runs of one listing compare equal whenever they ran.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace srcpage::testsupport {

/// The digits and the A/P of the header lines ("Listed on", "at") become '#'.
inline std::string withoutHeaderClock(std::string stream) {
  for (std::string_view mark : {"Listed on ", "       at "}) {
    for (auto at = stream.find(mark); at != std::string::npos; at = stream.find(mark, at + 1)) {
      for (auto i = at; i < std::min(stream.find('\r', at), stream.size()); ++i) {
        if (std::isdigit(static_cast<unsigned char>(stream[i])) || stream[i] == 'A' ||
            stream[i] == 'P') {
          stream[i] = '#';
        }
      }
    }
  }
  return stream;
}

}  // namespace srcpage::testsupport
