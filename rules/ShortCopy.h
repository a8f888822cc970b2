// Copying the few bytes of a line in place, without a call of the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace srcpage::rules {

/// memcpy for areas apart from each other, in words that overlap at the
/// end: a line's length has no pattern, so no size is worth a call.
inline void copyShort(void* to, const void* from, std::size_t count) {
  auto* out = static_cast<uint8_t*>(to);
  const auto* in = static_cast<const uint8_t*>(from);
  if (count >= 16) {
    uint8_t chunk[16];
    for (std::size_t at = 0; at + 16 < count; at += 16) {
      std::memcpy(chunk, in + at, sizeof chunk);
      std::memcpy(out + at, chunk, sizeof chunk);
    }
    std::memcpy(chunk, in + count - 16, sizeof chunk);
    std::memcpy(out + count - 16, chunk, sizeof chunk);
  } else if (count >= 8) {
    uint64_t head;
    uint64_t tail;
    std::memcpy(&head, in, sizeof head);
    std::memcpy(&tail, in + count - 8, sizeof tail);
    std::memcpy(out, &head, sizeof head);
    std::memcpy(out + count - 8, &tail, sizeof tail);
  } else if (count >= 4) {
    uint32_t head;
    uint32_t tail;
    std::memcpy(&head, in, sizeof head);
    std::memcpy(&tail, in + count - 4, sizeof tail);
    std::memcpy(out, &head, sizeof head);
    std::memcpy(out + count - 4, &tail, sizeof tail);
  } else {
    for (std::size_t at = 0; at < count; ++at) out[at] = in[at];
  }
}

}  // namespace srcpage::rules
