#include "input/CommandTail.h"

#include "platform/Letters.h"
#include "platform/Platform.h"
#include "runtime/RunError.h"

namespace srcpage::input {

std::string commandTail(std::source_location site) {
  runtime::noteCallSite(site);
  const std::string stored = platform::os().commandTail();
  std::size_t at = stored.find_first_not_of(' ');
  if (at == std::string::npos) return {};
  std::string tail;
  for (; at < stored.size(); ++at) {
    char c = stored[at];
    if (c == '\r' || c == '\0') break;
    tail += platform::upperCaseLetter(c);
  }
  return tail;
}

}  // namespace srcpage::input
