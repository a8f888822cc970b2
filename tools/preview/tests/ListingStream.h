// Builds printer streams byte by byte in the layout srcpage prints, so the
// tests know every byte without running srcpage itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace srcpage::preview::testing {

inline constexpr std::string_view setUpLine = "\x1b:\r\n";  // 12 characters per inch
inline constexpr std::string_view ejectLine = "\f\r\n";
inline constexpr std::string_view closingLine = "\x12\r\n";  // back to 10
inline constexpr int linesPerPage = 55;

inline std::string blanks(size_t count) { return std::string(count, ' '); }

/// The two header lines and three blank lines of a page; `name` of up to 60
/// characters ends in column 89.
inline std::string pageHeader(std::string_view name, int page) {
  std::string header = blanks(9) + "Listed on " + "12-21-2026" + blanks(60 - name.size());
  header += std::string(name) + "\r\n";
  header += blanks(9) + "       at " + "11:48 P.M." + blanks(52) + "Page " + std::to_string(page);
  header += " \r\n\r\n\r\n\r\n";
  return header;
}

/// The whole stream for a file of these lines, with an eject and a new header
/// after every 55th line. `setUp` replaces the set-up line.
inline std::string listingStream(std::string_view name, const std::vector<std::string>& lines,
                                 std::string_view setUp = setUpLine) {
  std::string stream(setUp);
  int page = 1;
  stream += pageHeader(name, page);
  for (size_t i = 0; i < lines.size(); ++i) {
    stream += blanks(9) + lines[i] + "\r\n";
    if ((i + 1) % linesPerPage == 0) {
      stream += ejectLine;
      stream += pageHeader(name, ++page);
    }
  }
  stream += closingLine;
  return stream;
}

/// "line 1" to "line N".
inline std::vector<std::string> numberedLines(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

}  // namespace srcpage::preview::testing
