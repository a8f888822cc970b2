// The srcpage program: the POSIX platform under the program's life.
#include "platform/Platform.h"
#include "platform/PosixPlatform.h"
#include "runtime/Program.h"

int main(int argc, char** argv) {
  // Before anything opens a file: no file may take a standard handle's place.
  srcpage::platform::openClosedStandardHandles();
  static srcpage::platform::PosixPlatform platform(argc, argv);
  srcpage::platform::setPlatform(platform);
  srcpage::runtime::runProgram();
}
