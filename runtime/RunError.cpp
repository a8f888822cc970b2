/*
 * Turns an error code into a thrown RunError that carries lastCallSite().
 */
#include "runtime/RunError.h"

namespace srcpage::runtime {

void raise(uint16_t code) { throw RunError{code, lastCallSite()}; }

}  // namespace srcpage::runtime
