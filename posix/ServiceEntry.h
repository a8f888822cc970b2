// The first step of every service the POSIX platform gives.
#pragma once

#include "posix/PosixSignals.h"

namespace srcpage::posix {

// The first step of every service, and of a wait that a signal broke off: a
// divide trap sent since the trapped body's last service call abandons it
// here. Two flag reads; the buffered printer's bytes never come here.
inline void enterService() { checkDivideTrap(); }

}  // namespace srcpage::posix
