// Which reading a file gets: the setting, else its first line end.
#include "input/TextReading.h"

#include <string>

#include "platform/Platform.h"

namespace srcpage::input {

std::optional<TextReading> textReadingOf(std::optional<std::string_view> value) {
  if (!value) return TextReading::byFirstLineEnd;
  if (*value == dosReadingValue) return TextReading::dos;
  if (*value == unixReadingValue) return TextReading::unix;
  return std::nullopt;
}

std::optional<TextReading> textReadingSetting() {
  const std::optional<std::string> value = platform::os().environment(textReadingVariable);
  return value ? textReadingOf(*value) : textReadingOf(std::nullopt);
}

}  // namespace srcpage::input
