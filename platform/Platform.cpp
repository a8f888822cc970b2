// The services' byte-at-a-time fallbacks every platform shares.
#include "platform/Platform.h"

namespace srcpage::platform {

Status Platform::writeBytes(Handle handle, std::span<const uint8_t> bytes) {
  for (uint8_t byte : bytes) {
    Status status = write(handle, byte);
    if (!status.ok()) return status;
  }
  return Status::success();
}

Status Platform::writeRepeated(Handle handle, uint8_t byte, std::size_t count) {
  // In pieces of a fixed run, so that a platform's own run path serves them.
  constexpr std::size_t pieceSize = 64;
  uint8_t piece[pieceSize];
  std::memset(piece, byte, pieceSize);
  while (count > 0) {
    const std::size_t part = count < pieceSize ? count : pieceSize;
    Status status = write(handle, std::span<const uint8_t>(piece, part));
    if (!status.ok()) return status;
    count -= part;
  }
  return Status::success();
}

}  // namespace srcpage::platform
