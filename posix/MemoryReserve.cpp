// A reserve of memory kept from the start and given up when an allocation fails.
#include "posix/MemoryReserve.h"

#include <cstdlib>
#include <new>

namespace srcpage::posix {

namespace {

// Room for the exception, the unwinding and the report's few small texts;
// below the allocator's mapping threshold, so that it goes back to the heap
// that the next allocations take from.
constexpr std::size_t reserveSize = 16 * 1024;

void* reserve = nullptr;

void giveUpReserve() {
  if (reserve == nullptr) throw std::bad_alloc();
  std::free(reserve);
  reserve = nullptr;
  // Not retried: the run is short of memory, and that is what it reports.
  throw std::bad_alloc();
}

}  // namespace

bool keepMemoryReserve() {
  if (reserve == nullptr) reserve = std::malloc(reserveSize);
  std::set_new_handler(giveUpReserve);
  return reserve != nullptr;
}

}  // namespace srcpage::posix
