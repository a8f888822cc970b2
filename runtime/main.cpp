// The srcpage program: the POSIX platform under the program's life.
#include <optional>
#include <string_view>

#include "platform/Platform.h"
#include "posix/PosixPlatform.h"
#include "runtime/HostOptions.h"
#include "runtime/Program.h"
#include "runtime/TextSetting.h"

int main(int argc, char** argv) {
  // Before anything opens a file: no file may take a standard handle's place.
  srcpage::posix::openClosedStandardHandles();
  // Answered before the platform exists: the screen and the printer stay untouched.
  if (std::optional<std::string_view> text = srcpage::runtime::hostOptionText(argc, argv)) {
    return srcpage::runtime::printHostOptionText(*text);
  }
  static srcpage::posix::PosixPlatform platform(argc, argv);
  srcpage::platform::setPlatform(platform);
  // Refused as the options are answered: before the screen or the printer.
  if (std::optional<std::string_view> line = srcpage::runtime::textSettingRefusal()) {
    return srcpage::runtime::printTextSettingRefusal(*line);
  }
  srcpage::runtime::runProgram();
}
