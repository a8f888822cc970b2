// Refusing a value of SRCPAGE_TEXT the program does not know, before the run.
#include "runtime/TextSetting.h"

#include <cstdio>

#include "input/TextReading.h"

namespace srcpage::runtime {

namespace {

constexpr std::string_view refusal = "srcpage: SRCPAGE_TEXT must be dos or unix, or unset\n";

}  // namespace

std::optional<std::string_view> textSettingRefusal() {
  if (input::textReadingSetting()) return std::nullopt;
  return refusal;
}

int printTextSettingRefusal(std::string_view line) {
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  return refusedSettingExitCode;
}

}  // namespace srcpage::runtime
