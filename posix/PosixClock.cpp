// The clock: the host's local date and time of day.
#include <ctime>

#include "posix/PosixPlatform.h"
#include "posix/ServiceEntry.h"

namespace srcpage::posix {

using namespace platform;

Date PosixPlatform::date() {
  enterService();
  // The listing asks once a page, many times a second: the conversion is
  // made again when the second changes.
  std::time_t now = std::time(nullptr);
  if (now != dateSecond_) {
    std::tm local{};
    localtime_r(&now, &local);
    date_ = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    dateSecond_ = now;
  }
  return date_;
}

TimeOfDay PosixPlatform::time() {
  enterService();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  // A leap second reads as the last second of its minute.
  return {local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
          static_cast<int>(now.tv_nsec / 10'000'000)};
}

}  // namespace srcpage::posix
