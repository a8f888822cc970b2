// Report texts with their addresses checked and masked, so that tests can
// compare whole outputs while the address digits depend on source lines.
#pragma once

#include <string>
#include <string_view>

namespace srcpage::testsupport {

/// True for four upper-case hexadecimal digits, a colon and four more.
inline bool isAddress(std::string_view text) {
  if (text.size() != 9 || text[4] != ':') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 4) continue;
    char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

/// The text with every well-formed address after " at address " replaced by
/// "XXXX:YYYY"; a malformed one stays as it is, so the comparison fails.
inline std::string maskAddresses(std::string text) {
  constexpr std::string_view marker = " at address ";
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    auto start = at + marker.size();
    if (isAddress(std::string_view(text).substr(start, 9))) text.replace(start, 9, "XXXX:YYYY");
  }
  return text;
}

/// The report line of a located error, address masked.
inline std::string locatedReport(std::string_view message) {
  return "\r\n" + std::string(message) + " in module SRCPAGE  at address XXXX:YYYY\r\n";
}

inline constexpr std::string_view promptLines = "\r\nHit any key to return to system\r\n";

}  // namespace srcpage::testsupport
