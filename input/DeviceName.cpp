// Recognising a device name ("LPT1:") at the start of a file name.
#include "input/DeviceName.h"

#include <array>

#include "rules/Letters.h"

namespace srcpage::input {

namespace {

// In channel order.
constexpr std::array<std::string_view, 9> names{"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                "LPT1", "LPT2", "LPT3", "PIPE"};

constexpr std::size_t nameLength = 4;

}  // namespace

std::optional<DeviceName> deviceNamed(std::string_view name) {
  if (name.size() <= nameLength || name[nameLength] != ':') return std::nullopt;
  char letters[nameLength];
  for (std::size_t i = 0; i < nameLength; ++i) letters[i] = rules::upperCaseLetter(name[i]);
  std::string_view head(letters, nameLength);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == head) {
      return DeviceName{static_cast<NamedDevice>(i), name.substr(nameLength + 1)};
    }
  }
  return std::nullopt;
}

}  // namespace srcpage::input
