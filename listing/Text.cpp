// The text operations and their argument checks.
#include "listing/Text.h"

#include <algorithm>
#include <cstddef>

#include "failure/RunError.h"

namespace srcpage::listing {

namespace {

// raise receives only the error code, so the position has to be noted before it.
[[noreturn]] void illegalCall(Here site) {
  failure::noteCallSite(site);
  failure::raise(failure::errorCode::illegalFunctionCall);
}

void requireCount(int32_t n, Here site) {
  if (n < 0) illegalCall(site);
}

// Callers run requireCount first: the cast would turn a negative n into a huge size and so select
// the whole text.
std::size_t clipped(std::string_view text, int32_t n) {
  return std::min(text.size(), static_cast<std::size_t>(n));
}

}  // namespace

std::string leftPart(std::string_view text, int32_t n, Here site) {
  requireCount(n, site);
  return std::string(text.substr(0, clipped(text, n)));
}

std::string rightPart(std::string_view text, int32_t n, Here site) {
  requireCount(n, site);
  // The clipped count never exceeds the size, so the subtraction cannot wrap: of 5 bytes, n = 2
  // starts at offset 3 and n = 9 at offset 0.
  return std::string(text.substr(text.size() - clipped(text, n)));
}

std::string middlePart(std::string_view text, int32_t start, int32_t length, Here site) {
  if (start <= 0) illegalCall(site);
  requireCount(length, site);
  const auto from = static_cast<std::size_t>(start - 1);
  // Has to come before substr, which throws std::out_of_range for an offset past the end; substr
  // itself cuts an overlong length.
  if (from >= text.size()) return {};
  return std::string(text.substr(from, static_cast<std::size_t>(length)));
}

std::string blanks(int32_t n, Here site) {
  requireCount(n, site);
  if (n > longestText) illegalCall(site);
  return std::string(static_cast<std::size_t>(n), ' ');
}

std::string oneByteText(int32_t code, Here site) {
  if (code < 0 || code > 255) illegalCall(site);
  return std::string(1, static_cast<char>(code));
}

std::string joined(std::initializer_list<std::string_view> parts, Here site) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  // Checked on the sum, before anything is allocated: 32,767 bytes pass, 32,768 raise.
  if (size > static_cast<std::size_t>(longestText)) illegalCall(site);
  std::string result;
  result.reserve(size);
  for (std::string_view part : parts) result += part;
  return result;
}

}  // namespace srcpage::listing
