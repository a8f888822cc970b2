/*
 * Turns the argument list into an Options in one pass from left to right, then checks that the
 * result makes a run. Options and their values are taken out as they are met, and what remains is
 * kept in order as STREAM and OUT. OUT is given its meaning only after the pass, so --text counts
 * wherever it stands. Each refusal is thrown as a Failure, so a caller gets a complete Options or
 * none.
 */
#include "tools/preview/Options.h"

#include <optional>

#include "tools/preview/Failure.h"

namespace srcpage::preview {

// Ends without a newline, unlike help and version, because it is also the last part of Failure
// messages.
const std::string_view usage =
    "usage: srcpage-preview [--paper letter|a4] [--png DIR] [--dpi N] [--text] STREAM [OUT]";
const std::string_view help =
    "Shows a PC printer stream (srcpage's) as the printed sheets.\n"
    "OUT is the PDF, or with --text the text; STREAM - reads standard input, OUT -\n"
    "writes on standard output.\n"
    "  --paper letter|a4  the paper (letter by default)\n"
    "  --png DIR          one PNG per sheet into DIR, --dpi N of them (150 by default)\n"
    "  --text             the sheets as UTF-8 text into OUT (standard output without OUT)\n"
    "  --help, --version  this text, the version\n"
    "More in srcpage-preview(1).\n";
const std::string_view version = "srcpage-preview " SRCPAGE_VERSION "\n";

namespace {

constexpr int lowestDpi = 10;
constexpr int highestDpi = 600;

// Takes digits only, so a sign, a blank or an empty text gives nothing. The limit of six
// characters keeps value at 999999 or less, which cannot overflow an int; "0150" gives 150.
std::optional<int> parseNumber(std::string_view text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

Options parseOptions(const std::vector<std::string>& arguments) {
  Options options;
  std::vector<std::string> positional;
  bool optionsEnded = false;
  bool textWanted = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    // A lone "-" is too short to be an option and so stays positional, as the name of a standard
    // stream.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      positional.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    std::string_view name = argument;
    std::optional<std::string> value;
    // Splits at the first '=': "--dpi=300" gives the name "--dpi" and the value "300". "--png="
    // gives an empty value, which still counts as given, so the next argument is not taken.
    if (size_t equals = argument.find('='); argument.starts_with("--") && equals != argument.npos) {
      name = argument.substr(0, equals);
      value = std::string(argument.substr(equals + 1));
    }
    auto takeValue = [&]() {
      if (value) return *value;
      if (i + 1 == arguments.size())
        throw Failure{std::string(name) + " needs a value\n" + std::string(usage)};
      // Moving i on keeps the loop from reading the value again as an argument of its own; a value
      // may itself begin with '-'.
      return arguments[++i];
    };
    if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--version") {
      options.version = true;
    } else if (name == "--text") {
      textWanted = true;
    } else if (name == "--png") {
      options.pngDirectory = takeValue();
      if (options.pngDirectory.empty()) throw Failure{"--png needs a directory"};
    } else if (name == "--dpi") {
      std::string text = takeValue();
      std::optional<int> dpi = parseNumber(text);
      if (!dpi || *dpi < lowestDpi || *dpi > highestDpi) {
        throw Failure{"--dpi takes a whole number from " + std::to_string(lowestDpi) + " to " +
                      std::to_string(highestDpi) + ", not \"" + text + "\""};
      }
      options.dpi = *dpi;
    } else if (name == "--paper") {
      std::string text = takeValue();
      if (text == letterPaper.name) {
        options.paper = &letterPaper;
      } else if (text == a4Paper.name) {
        options.paper = &a4Paper;
      } else {
        throw Failure{"--paper is letter or a4, not \"" + text + "\""};
      }
    } else {
      throw Failure{"unknown option " + std::string(argument) + "\n" + std::string(usage)};
    }
  }
  // Leaves before STREAM is asked for, so --help alone is enough; a bad option anywhere on the
  // line has already thrown.
  if (options.help || options.version) return options;
  if (positional.empty() || positional.size() > 2) throw Failure{std::string(usage)};
  options.stream = positional[0];
  std::string out = positional.size() == 2 ? positional[1] : "";
  if (textWanted) {
    options.text = out.empty() ? std::string(standardStream) : out;
  } else {
    options.pdf = out;
  }
  // With --text the text is at least "-", so this refuses only a STREAM alone, without OUT, --png
  // or --text.
  if (options.pdf.empty() && options.pngDirectory.empty() && options.text.empty()) {
    throw Failure{"nothing to write: give OUT.pdf, --png DIR or --text\n" + std::string(usage)};
  }
  return options;
}

}  // namespace srcpage::preview
