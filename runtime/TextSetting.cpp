// Refusing a value of SRCPAGE_TEXT the program does not know, before the run.
#include "runtime/TextSetting.h"

#include "input/TextReading.h"
#include "platform/Platform.h"

namespace srcpage::runtime {

namespace {

constexpr std::string_view refusal = "srcpage: SRCPAGE_TEXT must be dos or unix, or unset\n";

}  // namespace

std::optional<std::string_view> textSettingRefusal() {
  if (input::textReadingSetting()) return std::nullopt;
  return refusal;
}

int printTextSettingRefusal(std::string_view line) {
  platform::os().writeStandardError(line);
  return refusedSettingExitCode;
}

}  // namespace srcpage::runtime
