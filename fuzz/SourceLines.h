// The lines a source file holds, by the reader's rules written out plainly:
// the model the fuzz targets check the program against.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace srcpage::fuzz {

/// Lines of a disk file: byte 26 ends the data, zero bytes vanish, a carriage
/// return ends a line unless the byte stored before it is a line feed, and
/// one line feed right after an ending return is skipped.
inline std::vector<std::string> sourceLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::string line;
    bool lastStoredLineFeed = false;
    bool ended = false;
    while (at < bytes.size()) {
      const char byte = bytes[at++];
      if (byte == '\r' && !lastStoredLineFeed) {
        ended = true;
        break;
      }
      if (byte == '\0') continue;
      line += byte;
      lastStoredLineFeed = byte == '\n';
    }
    if (ended && at < bytes.size() && bytes[at] == '\n') ++at;
    lines.push_back(std::move(line));
  }
  return lines;
}

/// The reader's limit: a line this long or longer ends the run.
inline constexpr std::size_t lineLimit = 32767;

}  // namespace srcpage::fuzz
