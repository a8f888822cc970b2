// The date and the time of day as texts.
#pragma once

#include <source_location>
#include <string>

namespace srcpage::input {

/// mm-dd-yyyy; the text lasts until the next call.
const std::string& dateText(std::source_location site = std::source_location::current());
/// hh:mm:ss on a 24-hour clock, hundredths rounded.
std::string timeText(std::source_location site = std::source_location::current());

}  // namespace srcpage::input
