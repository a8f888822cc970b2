#include "runtime/RunError.h"

namespace srcpage::runtime {

namespace {
std::source_location lastSite;
}

void noteCallSite(std::source_location site) { lastSite = site; }

std::source_location lastCallSite() { return lastSite; }

void raise(uint16_t code) { throw RunError{code, lastSite}; }

}  // namespace srcpage::runtime
