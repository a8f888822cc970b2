/*
 * Gives the program 80 by 25 cells kept in memory.
 */
#include "platform/TerminalDisplay.h"

namespace srcpage::platform {

std::unique_ptr<Display> openDisplay() { return std::make_unique<MemoryDisplay>(80, 25); }

}  // namespace srcpage::platform
