// The command tail as the name of the file to list, upper-cased and as typed.
#include "input/CommandTail.h"

#include "failure/RunError.h"
#include "platform/Platform.h"
#include "rules/Letters.h"

namespace srcpage::input {

namespace {

// The stored tail from its first non-blank up to a carriage return or a
// zero byte, as typed.
std::string typedTail() {
  const std::string stored = platform::os().commandTail();
  std::size_t at = stored.find_first_not_of(' ');
  if (at == std::string::npos) return {};
  std::size_t end = stored.find_first_of(std::string_view("\r\0", 2), at);
  return stored.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

std::string commandTail(std::source_location site) {
  failure::noteCallSite(site);
  return rules::upperCased(typedTail());
}

std::string nameAsTyped(std::string_view name) {
  std::string typed = typedTail();
  if (rules::upperCased(typed) == name) return typed;
  return std::string(name);
}

}  // namespace srcpage::input
