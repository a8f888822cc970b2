// The named devices a file name can denote instead of a path.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace srcpage::input {

enum class NamedDevice : uint8_t { kybd, scrn, cons, com1, com2, lpt1, lpt2, lpt3, pipe };

struct DeviceName {
  NamedDevice device;
  /// What followed the colon: the device's settings.
  std::string_view settings;
  /// The record's channel: -1 for the first device of the table, and on.
  int8_t channel() const { return static_cast<int8_t>(-1 - static_cast<int>(device)); }
};

/// The device a name denotes: four letters of the table (any case) and a colon as its fifth
/// character. Any other name is a path.
std::optional<DeviceName> deviceNamed(std::string_view name);

}  // namespace srcpage::input
