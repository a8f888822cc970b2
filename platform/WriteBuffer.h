// A block buffer for one handle, as an operating system keeps a file's
// buffer: the bytes it takes without a service call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/ServiceTypes.h"

namespace srcpage::platform {

/// Its fields are atomic, and each fill is published after its bytes, so
/// that a signal handler may write the buffer out at any moment. Every write
/// into it leaves at least one byte free: the byte that fills the buffer goes
/// through the platform, which writes it out then.
///
/// Every fast way writes in place the same way: room() gives where the
/// bytes go (false when they do not fit), the writer fills that room, and
/// commit(end) takes them. Nothing else moves the fill but a write-out.
struct WriteBuffer {
  std::atomic<Handle> handle{-1};  // -1: none
  uint8_t* bytes = nullptr;
  std::size_t capacity = 0;
  std::atomic<std::size_t> fill{0};
  /// The bytes of the stream written out before those the buffer holds,
  /// what a failed write-out got through included: with the fill, the one
  /// position of the stream, from which its items and its room are read.
  std::uint64_t writtenOut = 0;

  static_assert(std::atomic<Handle>::is_always_lock_free);
  static_assert(std::atomic<std::size_t>::is_always_lock_free);

  bool holds(Handle h) const { return h == handle.load(std::memory_order_relaxed); }

  /// Where size bytes go after the held ones, when they fit: true, and to
  /// set; false otherwise. The fill is read once: nothing but a write-out
  /// changes it, and a signal's write-out of the printer's buffer ends the run.
  [[gnu::always_inline]] bool room(std::size_t size, uint8_t*& to) const {
    const std::size_t at = fill.load(std::memory_order_relaxed);
    if (size >= capacity - at) return false;
    to = bytes + at;
    return true;
  }
  /// Takes the bytes written in room() up to end.
  [[gnu::always_inline]] void commit(const uint8_t* end) {
    std::atomic_signal_fence(std::memory_order_release);
    fill.store(static_cast<std::size_t>(end - bytes), std::memory_order_relaxed);
  }
  /// commit() for a buffer that a signal's handler writes out while the run
  /// goes on (standard output's, at a stop): false, and nothing taken, when a
  /// write-out came since room() gave begin.
  bool commitAmidWriteOuts(const uint8_t* begin, const uint8_t* end) {
    std::size_t at = static_cast<std::size_t>(begin - bytes);
    std::atomic_signal_fence(std::memory_order_release);
    return fill.compare_exchange_strong(at, static_cast<std::size_t>(end - bytes),
                                        std::memory_order_relaxed);
  }

  /// The bytes, when they fit; false, and nothing taken, otherwise.
  bool take(std::span<const uint8_t> run) {
    uint8_t* to = nullptr;
    if (!room(run.size(), to)) return false;
    if (!run.empty()) std::memcpy(to, run.data(), run.size());
    commit(to + run.size());
    return true;
  }

  /// Where the next byte of the stream stands: the bytes written out and
  /// those held.
  std::uint64_t position() const { return writtenOut + fill.load(std::memory_order_relaxed); }
  /// Where a byte of room() stands in the stream.
  std::uint64_t positionOf(const uint8_t* at) const {
    return writtenOut + static_cast<std::uint64_t>(at - bytes);
  }
};

/// Takes size bytes that fill(to) writes, into a buffer that a signal's
/// handler may write out between the look at the fill and the commit: the
/// bytes are then written again after what the handler left, so that none
/// goes twice and none is lost, with no signals held.
template <typename Fill>
bool takeAmidWriteOuts(WriteBuffer& buffer, std::size_t size, Fill&& fill) {
  for (;;) {
    uint8_t* to = nullptr;
    if (!buffer.room(size, to)) return false;
    fill(to);
    if (buffer.commitAmidWriteOuts(to, to + size)) return true;
  }
}

}  // namespace srcpage::platform
