// Raising a RunError at the call site in progress.
#include "failure/RunError.h"

#include <utility>

namespace srcpage::failure {

void raise(uint16_t code) { throw RunError{code, lastCallSite()}; }

void raise(uint16_t code, Cause cause) { throw RunError{code, lastCallSite(), std::move(cause)}; }

}  // namespace srcpage::failure
