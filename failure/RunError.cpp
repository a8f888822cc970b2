// Raising a RunError at the call site in progress.
#include "failure/RunError.h"

namespace srcpage::failure {

void raise(uint16_t code) { throw RunError{code, lastCallSite(), takeCause()}; }

}  // namespace srcpage::failure
