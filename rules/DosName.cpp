// The 8.3 forms of a name: its cut, its short form and the aliases of a
// shared short form.
#include "rules/DosName.h"

#include "rules/Letters.h"

namespace srcpage::rules {

// Derives the 8.3 forms of a host name, each by plain string cutting with no look at the disk.
// shortName() hands a name without a dot to cutName(); aliasName() takes a short form already made
// and fits a number into its name part.
std::string cutName(std::string_view name) {
  std::string upper = upperCased(name);
  std::size_t dot = upper.find('.');
  if (dot == std::string::npos) {
    // Up to 8 characters need no dot; a 9th opens the extension.
    if (upper.size() <= namePartLimit) return upper;
    return upper.substr(0, namePartLimit) + '.' + upper.substr(namePartLimit, extensionLimit);
  }
  if (dot > namePartLimit) return {};
  return upper.substr(0, dot + 1) + upper.substr(dot + 1, extensionLimit);
}

std::string shortName(std::string_view name) {
  std::size_t lastDot = name.rfind('.');
  if (lastDot == std::string_view::npos) return cutName(name);
  auto kept = [](std::string_view part, std::size_t limit) {
    std::string result;
    for (char c : part) {
      // Skipped characters don't count towards the limit: "my file.tar.gz" gives "MYFILETA" and
      // "GZ".
      if (c != ' ' && c != '.' && result.size() < limit) result += upperCaseLetter(c);
    }
    return result;
  };
  std::string namePart = kept(name.substr(0, lastDot), namePartLimit);
  if (namePart.empty()) return {};
  std::string extension = kept(name.substr(lastDot + 1), extensionLimit);
  return extension.empty() ? namePart : namePart + '.' + extension;
}

std::string aliasName(std::string_view shortForm, std::size_t n) {
  const std::string number = '~' + std::to_string(n);
  std::size_t dot = shortForm.find('.');
  std::string_view namePart = shortForm.substr(0, dot);
  // The number takes its room from the name part: "POSIXPLA.CPP" with 12 keeps 5 characters,
  // "POSIX~12.CPP". The test keeps the unsigned subtraction from wrapping.
  std::string alias(
      namePart.substr(0, namePartLimit > number.size() ? namePartLimit - number.size() : 0));
  alias += number;
  if (dot != std::string_view::npos) alias += shortForm.substr(dot);
  return alias;
}

}  // namespace srcpage::rules
