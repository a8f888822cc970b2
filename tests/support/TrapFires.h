// Whether a platform's divide trap fired in a body: its trapped() throws out
// of runTrappingDivide, which a trap sent from outside (taken at a service
// call, the body unwound) allows. A processor fault's trapped() must end the
// process instead.
#pragma once

#include <functional>

#include "platform/Platform.h"

namespace srcpage::testsupport {

struct TrapFired {};

inline bool trapFires(platform::Platform& os, const std::function<void()>& body) {
  try {
    os.runTrappingDivide(body, [] { throw TrapFired{}; });
  } catch (const TrapFired&) {
    return true;
  }
  return false;
}

}  // namespace srcpage::testsupport
