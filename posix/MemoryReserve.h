// A reserve of memory kept from the start and given up when an allocation fails.
#pragma once

namespace srcpage::posix {

/// Takes the reserve and makes every failing allocation give it up before
/// std::bad_alloc is thrown: the exception itself and the report after it
/// then find room, even where the C++ runtime got none of its own at start.
/// False when not even the reserve could be had.
bool keepMemoryReserve();

}  // namespace srcpage::posix
