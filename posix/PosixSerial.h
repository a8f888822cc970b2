// The settings text of a serial port ("9600,N,8,1") and how it is put on the
// host's terminal settings.
#pragma once

#include <termios.h>

#include <optional>
#include <string_view>

namespace srcpage::posix {

/// The fields given in a settings text: speed, parity (N, E, O, S or M), data
/// bits (5 to 8) and stop bits (1 or 2). An empty field is not given and
/// keeps the port's own value; fields after the fourth (options such as RS
/// or LF) are not used here.
struct SerialSettings {
  std::optional<speed_t> speed;
  std::optional<char> parity;
  std::optional<int> dataBits;
  std::optional<int> stopBits;
};

/// False when a given field holds a value the port cannot take.
bool parseSerialSettings(std::string_view text, SerialSettings& settings);

/// Puts the given fields on termios settings; the others stay.
void applySerialSettings(const SerialSettings& settings, termios& port);

}  // namespace srcpage::posix
