// The reason line of a failed run and a printer command's answer, as texts.
#include "runtime/Reason.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "input/DeviceName.h"
#include "input/SourceFile.h"
#include "listing/Listing.h"
#include "rules/Letters.h"
#include "rules/Utf8CodePage437.h"
#include "runtime/Report.h"

namespace srcpage::runtime {

namespace {

using failure::Cause;
using failure::Subject;
namespace code = failure::errorCode;

// The longest a text the host hands us may stand in the line.
constexpr std::size_t longestQuotedLine = 200;
constexpr std::size_t errorLinesShown = 3;

constexpr std::string_view printerHint =
    "name the printer in SRCPAGE_LPT1: a file (SRCPAGE_LPT1=listing.prn), a device "
    "(SRCPAGE_LPT1=/dev/usb/lp0) or a command (SRCPAGE_LPT1='|lp -o raw'); see man srcpage";

// A text from outside, shown so that none of its bytes can command a
// terminal: the C0 controls and DEL, a C1 control (U+0080 to U+009F) in
// UTF-8, and a lone byte of 128 to 159, which a terminal in an 8-bit mode
// takes as a C1 control, stand as \xNN for each of their bytes.
std::string shown(std::string_view text) {
  // Indexed by half a byte, 0 to 15, so the order of the digits is their value.
  constexpr std::string_view digits = "0123456789abcdef";
  std::string out;
  while (!text.empty()) {
    const rules::Utf8Step step = rules::utf8Step(text);
    const std::string_view bytes = text.substr(0, step.length);
    // One test catches both forms: a lone byte 9B arrives as character 9B of length 1, and U+009B
    // as the same character of length 2. The first becomes \x9b, the second \xc2\x9b. A newline is
    // escaped too, so a caller that wants lines splits them beforehand.
    if (step.character < 32 || (step.character >= 127 && step.character < 160)) {
      for (char c : bytes) {
        // Where char is signed, a byte from 128 up would be negative and the shift below would
        // index before the digits.
        const auto byte = static_cast<unsigned char>(c);
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
      }
    } else {
      out += bytes;
    }
    // A step takes at least one byte, so the loop comes to an end.
    text.remove_prefix(step.length);
  }
  return out;
}

// Errno 0 gives an empty text rather than strerror's words for no error; the callers test for
// empty to fall back on another reason.
std::string systemText(int hostErrno) { return hostErrno == 0 ? "" : std::strerror(hostErrno); }

// 40000 as "40,000".
std::string grouped(std::size_t value) {
  std::string digits = std::to_string(value);
  // Commas go in from the right, so the positions still to come do not move: 1234567 becomes
  // 1234,567 at 7, then 1,234,567 at 4, and stops at 1.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// The last non-empty lines of a text, joined by "; ".
std::string lastLines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    // The cut counts the bytes as they came; shown runs later and may turn one byte into four
    // characters.
    if (!line.empty()) lines.push_back(line.substr(0, longestQuotedLine));
    // Without this, end + 1 would wrap to 0 for a last line with no line feed, nothing would be
    // removed and the loop would never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  std::string joined;
  // The sizes are unsigned, so the comparison guards the subtraction: 5 lines with a count of 3
  // start at index 2, and 2 lines start at 0.
  const std::size_t first = lines.size() > count ? lines.size() - count : 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (!joined.empty()) joined += "; ";
    joined += shown(lines[i]);
  }
  return joined;
}

// Facts joined as "; "-separated parts; the empty ones are left out.
std::string joined(std::initializer_list<std::string> parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += "; ";
    text += part;
  }
  return text;
}

std::string line(std::string_view what, std::string_view why) {
  return "srcpage: " + std::string(what) + ": " + std::string(why);
}

// The target is quoted only for a command, which may hold spaces. SRCPAGE_LPT1 is named only when
// the printer was configured, to show where the target came from.
std::string printerWhat(const platform::PrinterAccount& printer) {
  if (printer.command) return "printer command '" + shown(printer.target) + "'";
  if (printer.target.empty()) return "printer";
  return "printer " + shown(printer.target) + (printer.configured ? " (SRCPAGE_LPT1)" : "");
}

std::string printerReason(uint16_t errorCode, const Cause& cause,
                          const platform::PrinterAccount& printer) {
  const std::string what = printerWhat(printer);
  const std::string system = systemText(cause.hostErrno);
  // An empty target finds npos just as a blank one does, so both "|" and "|  " end here, ahead of
  // any system error.
  if (printer.command && printer.target.find_first_not_of(" \t\n") == std::string::npos) {
    return line(what, "SRCPAGE_LPT1 names no command after its '|'");
  }
  if (printer.command) {
    // Stays empty for a command that has not ended or that ended with status 0, and joined then
    // leaves it out.
    std::string ending;
    if (printer.ended && printer.signal != 0) {
      ending = "killed by signal " + std::to_string(printer.signal);
    } else if (printer.ended && printer.exitStatus > 0) {
      ending = "exit status " + std::to_string(printer.exitStatus);
    }
    const bool notStarted = errorCode == code::deviceUnavailable && !printer.ended;
    // The parts run from the system's error to the command's own last words; the table's message
    // joins only when neither an error nor an ending explains the failure. Exit status 1 with "lp:
    // no printer" on its error output, and no errno, gives "exit status 1; lp: no printer".
    return line(what, joined({notStarted ? "cannot start /bin/sh: " + system : system, ending,
                              lastLines(printer.errorTail, errorLinesShown),
                              std::string(system.empty() && ending.empty() ? messageFor(errorCode)
                                                                           : std::string_view())}));
  }
  const std::string why = system.empty() ? std::string(messageFor(errorCode)) : system;
  // The hint is for a user who has named no printer; with one configured, the system's reason is
  // enough.
  const bool noPrinter = errorCode == code::deviceUnavailable && !printer.configured;
  return line(what, noPrinter ? why + "; " + std::string(printerHint) : why);
}

// Starts with its own separator because it is appended to a finished reason.
constexpr std::string_view optionHint =
    "; srcpage takes no options but --help and --version; usage: srcpage FILE";

// The empty test must come first: front() of an empty view is undefined.
bool looksLikeAnOption(std::string_view name) { return !name.empty() && name.front() == '-'; }

// Why a DOS device name lists nothing; empty for a name that is no device.
std::string deviceWhy(std::string_view name) {
  const std::optional<input::DeviceName> device = input::deviceNamed(name);
  if (!device) return {};
  switch (device->device) {
    case input::NamedDevice::kybd:
      return "KYBD: is the keyboard, which has no end of file to list up to";
    case input::NamedDevice::scrn:
      return "SCRN: is the screen, which takes output only";
    case input::NamedDevice::cons:
      return "CONS: is the console's output, which takes output only";
    case input::NamedDevice::lpt1:
    case input::NamedDevice::lpt2:
    case input::NamedDevice::lpt3:
      // Takes the port as typed without what follows it, so "lpt2:" is reported as LPT2.
      return rules::upperCased(std::string(name.substr(0, 4))) +
             ": is a printer port, which takes output only";
    case input::NamedDevice::pipe:
      return "PIPE: names no device on this system";
    // The serial ports get no text of their own, so sourceReason goes on to the message table.
    case input::NamedDevice::com1:
    case input::NamedDevice::com2:
      break;
  }
  return {};
}

// The reasons are tried in order: the system's text, the device's explanation, then the table's
// message, each only when those before it are empty. ETXTBSY alone replaces the system's text,
// which would not tell that source and printer are the same file.
std::string sourceReason(uint16_t errorCode, const Cause& cause) {
  std::string why = systemText(cause.hostErrno);
  if (cause.hostErrno == ETXTBSY) why = "it is the printer's own file (SRCPAGE_LPT1)";
  if (why.empty()) why = deviceWhy(cause.name);
  if (why.empty()) why = messageFor(errorCode);
  // A name that is no DOS name and that no host name answers either is
  // refused as a bad name, but it is just as much not there.
  const bool notFound = errorCode == code::fileNotFound || errorCode == code::pathNotFound ||
                        errorCode == code::badFileName;
  // At most one hint is added, and a first word that is a file wins over a leading dash. For "a.c
  // b.c" with a.c present, the hint quotes a.c.
  if (notFound && cause.firstWordIsFile) {
    const std::string first = cause.name.substr(0, cause.name.find(' '));
    why += "; the whole command line is one file name, and '" + shown(first) +
           "' alone is a file: list one file per run";
  } else if (notFound && looksLikeAnOption(cause.name)) {
    why += optionHint;
  }
  return line(shown(cause.name), why);
}

std::string refusedReason(const Cause& cause) {
  // Character 0 marks the refusal that no single character caused.
  if (cause.character == 0) {
    return line(shown(cause.name), "the name climbs above the root directory");
  }
  // As unsigned, a byte from 128 up is not mistaken for a control byte by the test below 32.
  const auto byte = static_cast<unsigned char>(cause.character);
  const std::string character = byte < 32 || byte == 127
                                    ? "the control byte " + shown(std::string(1, cause.character))
                                    : "'" + std::string(1, cause.character) + "'";
  return line(shown(cause.name), "a file name cannot hold " + character +
                                     std::string(looksLikeAnOption(cause.name) ? optionHint : ""));
}

std::string driveReason(const Cause& cause) {
  // The host's working directory, whatever the name.
  if (cause.hostErrno != 0) return line("the current directory", systemText(cause.hostErrno));
  // The braces make a string of two characters, such as "D:"; parentheses would take the first as
  // a count of colons.
  return line(shown(cause.name), "there is no drive " + shown(std::string{cause.character, ':'}) +
                                     "; the files of this system are on drive C:");
}

std::string longLineReason(const Cause& cause) {
  std::string why = "line " + std::to_string(cause.lineNumber) + " is " +
                    (cause.lengthKnown ? "" : "at least ") + grouped(cause.lineLength) +
                    " bytes long, and a line must be shorter than " + grouped(input::lineLimit);
  // The advice on Unix text is left out for a device, and where no line feeds were noted, since
  // conversion would not explain the length.
  if (!cause.deviceSource && cause.lineFeeds) {
    why +=
        "; it holds line feeds without carriage returns, as the lines of a Unix file end: "
        "srcpage ends a line at a carriage return (convert the file with unix2dos, or list it as "
        "Unix text with SRCPAGE_TEXT=unix)";
  }
  return line(shown(cause.name), why);
}

}  // namespace

// The subject chooses the wording, and the error's code serves where the system gave no text. The
// switch has no default, so a compiler that warns of unhandled enumerators points out a new
// Subject; until handled, it gets the table's message alone.
std::string reasonLine(const failure::RunError& error, const platform::PrinterAccount& printer) {
  const Cause& cause = error.cause;
  switch (cause.subject) {
    case Subject::emptyName:
      return line("no file to list", "usage: srcpage FILE");
    case Subject::source:
      return sourceReason(error.code, cause);
    case Subject::refusedName:
      return refusedReason(cause);
    case Subject::longLine:
      return longLineReason(cause);
    case Subject::printer:
      return printerReason(error.code, cause, printer);
    case Subject::drive:
      return driveReason(cause);
    case Subject::standardOutput:
      return line("standard output", cause.hostErrno != 0 ? systemText(cause.hostErrno)
                                                          : std::string(messageFor(error.code)));
    case Subject::screen:
      return line("terminal", std::to_string(cause.columns) + " columns and " +
                                  std::to_string(cause.rows) + " rows; the screen needs at least " +
                                  std::to_string(listing::leastScreenColumns) + " columns and " +
                                  std::to_string(listing::leastScreenRows) + " rows");
    case Subject::none:
      break;
  }
  return "srcpage: " + std::string(messageFor(error.code));
}

std::string printerCommandAnswer(const platform::PrinterAccount& printer) {
  if (!printer.command || printer.outputTail.empty()) return {};
  // Line by line, each shown as the reason line shows the command's words.
  std::string answer;
  // Splitting first keeps the line feeds from being escaped by shown. Empty lines are kept, and a
  // last line without an end gains one: "a\n\nb" becomes "a\n\nb\n".
  for (std::string_view rest = printer.outputTail; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    answer += shown(rest.substr(0, end));
    answer += '\n';
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return answer;
}

}  // namespace srcpage::runtime
