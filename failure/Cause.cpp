// The cause noted for the next raise.
#include "failure/Cause.h"

#include <utility>

namespace srcpage::failure {

namespace {
Cause pending;
}

void noteCause(Cause cause) { pending = std::move(cause); }

Cause takeCause() { return std::exchange(pending, Cause{}); }

}  // namespace srcpage::failure
