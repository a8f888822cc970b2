// The program's own texts that tests look for: the printer's fixed lines,
// the key-wait prompt and the report lines. Report addresses are checked and
// masked, so that tests can compare whole outputs while the address digits
// depend on source lines.
#pragma once

#include <string>
#include <string_view>

namespace srcpage::testsupport {

/// The printer's set-up line, a page's eject and the listing's closing line.
inline constexpr std::string_view setUpLine = "\x1b:\r\n";
inline constexpr std::string_view ejectLine = "\x0c\r\n";
inline constexpr std::string_view closingLine = "\x12\r\n";

/// The screen's greeting and its two completion texts.
inline constexpr std::string_view greetingText = "Welcome to SRCPAGE, ver. 1.0";
inline constexpr std::string_view processingComplete = "PROCESSING COMPLETE.";
inline constexpr std::string_view printingComplete = "PRINTING WILL BE COMPLETE SOON.";

/// The key wait after a report, as written and as the screen shows it.
inline constexpr std::string_view promptLines = "\r\nHit any key to return to system\r\n";
inline constexpr std::string_view promptText = promptLines.substr(2, promptLines.size() - 4);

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

/// A report up to its address: "File not found in module SRCPAGE  at address ".
inline std::string reportStart(std::string_view message) {
  return std::string(message) + " in module SRCPAGE  at address ";
}

/// A report with its address masked, as a screen row shows it.
inline std::string maskedReport(std::string_view message) {
  return reportStart(message) + "XXXX:YYYY";
}

/// The report line of a located error, address masked.
inline std::string locatedReport(std::string_view message) {
  return "\r\n" + maskedReport(message) + "\r\n";
}

}  // namespace srcpage::testsupport
