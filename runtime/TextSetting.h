// The check of SRCPAGE_TEXT before the run: a value it does not take ends
// the program before the screen or the printer is touched.
#pragma once

#include <optional>
#include <string_view>

namespace srcpage::runtime {

/// The exit code of a run that the setting refused.
inline constexpr int refusedSettingExitCode = 2;

/// The line for standard error when the platform's SRCPAGE_TEXT holds a
/// value other than "dos" and "unix"; nothing when it is one, or unset.
std::optional<std::string_view> textSettingRefusal();

/// Writes the line on standard error; refusedSettingExitCode.
int printTextSettingRefusal(std::string_view line);

}  // namespace srcpage::runtime
