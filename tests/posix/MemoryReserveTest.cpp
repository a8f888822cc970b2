// The memory reserve: a failing allocation gives it back to the heap before
// std::bad_alloc is thrown, so that the report after it finds room.
#include <gtest/gtest.h>

#include <cstddef>
#include <new>

#include "posix/MemoryReserve.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator, which stands in for malloc's.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace srcpage::posix {
namespace {

std::size_t allocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

TEST(MemoryReserve, AFailingAllocationGivesTheReserveBack) {
  ASSERT_TRUE(keepMemoryReserve());
  const std::new_handler failing = std::get_new_handler();
  ASSERT_NE(failing, nullptr);
  const std::size_t kept = allocatedBytes();
  EXPECT_THROW(failing(), std::bad_alloc);
  // The exception's own few bytes aside.
  EXPECT_GE(kept, allocatedBytes() + 15 * 1024);
  // Given up once: a later failure has nothing more to give.
  EXPECT_THROW(failing(), std::bad_alloc);
  std::set_new_handler(nullptr);
}

}  // namespace
}  // namespace srcpage::posix
