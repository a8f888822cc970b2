// What the host knows of the printer it reached or tried, for the reason a
// failed run gives and for a printer command's answer at the end.
#pragma once

#include <string>

namespace srcpage::platform {

struct PrinterAccount {
  /// The host path tried, or the command run; empty before the printer's open.
  std::string target = {};
  bool configured = false;      // named by the user, not the default device
  bool command = false;         // target is a command that takes the stream
  bool ended = false;           // a command: it has ended and was waited for
  int exitStatus = -1;          // a command that exited: its status
  int signal = 0;               // a command ended by a signal: its number
  bool endedByUs = false;       // a command that the run's end ended before its job was complete
  std::string errorTail = {};   // a command: the last bytes of its standard error
  std::string outputTail = {};  // a command: the last bytes of its standard output
};

}  // namespace srcpage::platform
