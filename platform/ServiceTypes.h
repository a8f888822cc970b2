// The values the services pass besides their status: handles, device
// information bits, the version, the date and the time of day.
#pragma once

#include <cstdint>
#include <string_view>

namespace srcpage::platform {

using Handle = int;
inline constexpr Handle stdinHandle = 0;
inline constexpr Handle stdoutHandle = 1;

/// Bits of the device information word (service 44h, subfunction 0).
namespace deviceBit {
inline constexpr uint16_t consoleInput = 0x0001;
inline constexpr uint16_t consoleOutput = 0x0002;
inline constexpr uint16_t raw = 0x0020;
inline constexpr uint16_t characterDevice = 0x0080;
}  // namespace deviceBit

struct Version {
  uint8_t major = 0;
  uint8_t minor = 0;
};

struct Date {
  int year = 1980;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
};

struct TimeOfDay {
  int hour = 0;        // 0 to 23
  int minute = 0;      // 0 to 59
  int second = 0;      // 0 to 59
  int hundredths = 0;  // 0 to 99
};

enum class Access : uint8_t { read = 0, write = 1 };

/// The operating system's name of the first printer device.
inline constexpr std::string_view printerDeviceName = "LPT1";

/// Where the printer's stream stands, as the printer channel knows it: a
/// platform that buffers the printer writes a page out when it has ended,
/// and from the closing line on passes every byte at once. Once the closing
/// line has ended nothing more follows: a printer that is a command is
/// finished then, before the screen's last texts.
enum class PrinterMark : uint8_t { pageEnded, closingLineBegins, closingLineEnded };

}  // namespace srcpage::platform
