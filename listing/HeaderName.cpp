// The header's file name, kept from page to page.
#include "listing/HeaderName.h"

#include "rules/Letters.h"
#include "rules/Utf8CodePage437.h"

namespace srcpage::listing {

namespace {

std::string printed;
std::string madeFrom;
bool made = false;

}  // namespace

const std::string& headerName(std::string_view sourceName) {
  if (!made || madeFrom != sourceName) {
    printed = rules::codePage437FromUtf8(rules::upperCased(sourceName));
    madeFrom = sourceName;
    made = true;
  }
  return printed;
}

}  // namespace srcpage::listing
