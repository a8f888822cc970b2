// Copying the few bytes of a line in place, without a call of the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace srcpage::rules {

/// memcpy for areas apart from each other, in sixteen-byte words (fewer
/// for fewer bytes) that overlap at the end: a line's length has no
/// pattern, and up to 64 bytes take no loop and no call.
inline void copyShort(void* to, const void* from, std::size_t count) {
  auto* out = static_cast<uint8_t*>(to);
  const auto* in = static_cast<const uint8_t*>(from);
  auto copy16 = [out, in](std::size_t at) {
    uint8_t chunk[16];
    std::memcpy(chunk, in + at, sizeof chunk);
    std::memcpy(out + at, chunk, sizeof chunk);
  };
  if (count > 32) {
    // Two words a round, then the last two ending at the end: up to 64
    // bytes take one round.
    for (std::size_t at = 0; at + 32 < count; at += 32) {
      copy16(at);
      copy16(at + 16);
    }
    copy16(count - 32);
    copy16(count - 16);
  } else if (count >= 16) {
    copy16(0);
    copy16(count - 16);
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
