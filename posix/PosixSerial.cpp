// A serial port's settings text, checked and put on the host's terminal settings.
#include "posix/PosixSerial.h"

#include <charconv>
#include <utility>

#include "rules/Letters.h"

namespace srcpage::posix {

namespace {

// Pairs a rate as written in the text with the termios constant for it, since a speed_t need not
// equal the number. A rate not listed here, such as 14400, is refused.
constexpr std::pair<unsigned, speed_t> speeds[] = {
    {50, B50},       {75, B75},         {110, B110},   {134, B134},     {150, B150},
    {200, B200},     {300, B300},       {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The digits must fill the whole field: "8" gives 8, while "8x", "-1" or a number too large for
// unsigned gives nothing.
std::optional<unsigned> number(std::string_view text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool parseField(int index, std::string_view field, SerialSettings& settings) {
  switch (index) {
    case 0: {
      std::optional<unsigned> value = number(field);
      if (!value) return false;
      for (auto [baud, speed] : speeds) {
        if (baud == *value) {
          settings.speed = speed;
          return true;
        }
      }
      return false;
    }
    case 1: {
      if (field.size() != 1) return false;
      // applySerialSettings compares with capitals only, so the letter is stored in the form that
      // passed this check.
      char parity = rules::upperCaseLetter(field.front());
      if (std::string_view("NEOSM").find(parity) == std::string_view::npos) return false;
      settings.parity = parity;
      return true;
    }
    case 2: {
      std::optional<unsigned> value = number(field);
      if (!value || *value < 5 || *value > 8) return false;
      settings.dataBits = static_cast<int>(*value);
      return true;
    }
    case 3: {
      std::optional<unsigned> value = number(field);
      if (!value || (*value != 1 && *value != 2)) return false;
      settings.stopBits = static_cast<int>(*value);
      return true;
    }
    default:
      return true;
  }
}

}  // namespace

// Fields count by position, and an empty one still uses up its place: "9600,,7" sets the speed,
// leaves parity unset and puts 7 in the data bits. On false, the fields before the bad one are
// already filled in.
bool parseSerialSettings(std::string_view text, SerialSettings& settings) {
  settings = {};
  for (int index = 0; index < 4 && !text.empty(); ++index) {
    std::size_t comma = text.find(',');
    std::string_view field = trimmed(text.substr(0, comma));
    // Without a further comma the rest becomes empty, which ends the loop.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (!field.empty() && !parseField(index, field, settings)) return false;
  }
  return true;
}

void applySerialSettings(const SerialSettings& settings, termios& port) {
  if (settings.speed) {
    cfsetispeed(&port, *settings.speed);
    cfsetospeed(&port, *settings.speed);
  }
  if (settings.parity) {
    // All three flags are cleared first, so 'N' needs no case below and no earlier odd or fixed
    // parity stays behind.
    port.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR);
    switch (*settings.parity) {
      case 'E':
        port.c_cflag |= PARENB;
        break;
      case 'O':
        port.c_cflag |= PARENB | PARODD;
        break;
      // CMSPAR holds the parity bit constant: at 1 with PARODD (mark), at 0 without it (space).
      case 'M':
        port.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
      case 'S':
        port.c_cflag |= PARENB | CMSPAR;
        break;
      default:
        break;
    }
  }
  if (settings.dataBits) {
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    port.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    // The index relies on parseField's range of 5 to 8: 7 takes sizes[2], CS7. CSIZE is a field of
    // several bits, so it must be emptied before the new size is or-ed in.
    port.c_cflag |= sizes[*settings.dataBits - 5];
  }
  if (settings.stopBits) {
    if (*settings.stopBits == 2) {
      port.c_cflag |= CSTOPB;
    } else {
      port.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    }
  }
}

}  // namespace srcpage::posix
