// A block buffer for one handle, as an operating system keeps a file's
// buffer: the bytes it takes without a service call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/ServiceTypes.h"
#include "rules/ShortCopy.h"

namespace srcpage::platform {

/// Its fields are atomic, and each fill is published after its bytes, so
/// that a signal handler may write the buffer out at any moment. Every take
/// leaves at least one byte free: the byte that fills the buffer goes through
/// the platform, which writes it out then.
struct WriteBuffer {
  std::atomic<Handle> handle{-1};  // -1: none
  uint8_t* bytes = nullptr;
  std::size_t capacity = 0;
  std::atomic<std::size_t> fill{0};
  /// The bytes of the stream written out before those the buffer holds,
  /// what a failed write-out got through included.
  std::uint64_t writtenOut = 0;

  bool holds(Handle h) const { return h == handle.load(std::memory_order_relaxed); }

  /// The bytes, when they fit; false, and nothing taken, otherwise.
  bool take(std::span<const uint8_t> run) {
    const std::size_t at = fill.load(std::memory_order_relaxed);
    if (run.size() >= capacity - at) return false;
    std::memcpy(bytes + at, run.data(), run.size());
    publish(at + run.size());
    return true;
  }
  /// Two runs one after the other, taken whole or not at all.
  bool take(std::span<const uint8_t> first, std::span<const uint8_t> second) {
    const std::size_t at = fill.load(std::memory_order_relaxed);
    if (first.size() + second.size() >= capacity - at) return false;
    std::memcpy(bytes + at, first.data(), first.size());
    std::memcpy(bytes + at + first.size(), second.data(), second.size());
    publish(at + first.size() + second.size());
    return true;
  }
  /// take(first, second) for a buffer that a signal's handler writes out
  /// while the run goes on: a write-out between the look at the fill and the
  /// new one makes the new one fail, and the bytes are taken again after it,
  /// so that none goes twice and none is lost, with no signals held.
  bool takeAmidWriteOuts(std::span<const uint8_t> first, std::span<const uint8_t> second) {
    const std::size_t size = first.size() + second.size();
    for (;;) {
      std::size_t at = fill.load(std::memory_order_relaxed);
      if (size >= capacity - at) return false;
      // The screen's few bytes an item: copied without a call.
      rules::copyShort(bytes + at, first.data(), first.size());
      rules::copyShort(bytes + at + first.size(), second.data(), second.size());
      std::atomic_signal_fence(std::memory_order_release);
      if (fill.compare_exchange_strong(at, at + size, std::memory_order_relaxed)) return true;
    }
  }
  /// For a writer that fills the printer's buffer in place: how many bytes it
  /// holds, read once, as nothing else changes that fill while the run goes
  /// on (a signal's handler that writes it out ends the run; standard
  /// output's, which a stop writes out, is taken by takeAmidWriteOuts).
  std::size_t held() const { return fill.load(std::memory_order_relaxed); }
  /// Whether a fill of newFill leaves free the byte that goes through the platform.
  bool fits(std::size_t newFill) const { return newFill < capacity; }
  /// Takes the bytes written in place after the held ones, up to newFill.
  void publish(std::size_t newFill) {
    std::atomic_signal_fence(std::memory_order_release);
    fill.store(newFill, std::memory_order_relaxed);
  }
  /// One byte, count times.
  bool takeRepeated(uint8_t byte, std::size_t count) {
    const std::size_t at = fill.load(std::memory_order_relaxed);
    if (count >= capacity - at) return false;
    uint8_t* to = bytes + at;
    if (count >= 8 && count <= 16) {
      // A short run, as the column moves make it: two words that overlap.
      const uint64_t word = 0x0101010101010101 * byte;
      std::memcpy(to, &word, sizeof word);
      std::memcpy(to + count - sizeof word, &word, sizeof word);
    } else {
      std::memset(to, byte, count);
    }
    publish(at + count);
    return true;
  }
};

}  // namespace srcpage::platform
