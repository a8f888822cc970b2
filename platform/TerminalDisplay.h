// The display the program draws on: a terminal when one is reachable
// (standard output, otherwise /dev/tty), else cells kept in memory.
#pragma once

#include <memory>

#include "platform/Display.h"

namespace srcpage::platform {

/// Opens the display for the run. A terminal display hides the cursor at
/// once and draws every cell as its code page 437 glyph in SGR colours.
std::unique_ptr<Display> openDisplay();

}  // namespace srcpage::platform
