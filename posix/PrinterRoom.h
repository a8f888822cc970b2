// The disk room reserved ahead of a printer file, so that its bytes can go out in large blocks.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace srcpage::posix {

/// Room is reserved in steps past the file's end without changing its size,
/// so that a write into it cannot meet a full disk. Where the file stands is
/// the printer stream's own position (the bytes written out), passed in each
/// time: the room keeps no count of its own. Once no room can be had
/// (the disk or a quota full, a file-size limit in reach, a file system
/// without the reservation) it is given up for the rest of the run, and
/// whatever a failed attempt left reserved is given back at once.
class PrinterRoom {
 public:
  static constexpr off_t step = off_t{1} << 20;

  /// Reserves length bytes from at; 0 or the errno. fallocate by default.
  using Reserve = int (*)(int fd, off_t at, off_t length);
  explicit PrinterRoom(Reserve reserve = nullptr);

  /// Begins on a regular file, before any of the bytes to cover are written.
  void begin(int fd);
  /// Whether size bytes of the stream from position on (the next to be
  /// written out) land in reserved room; reserves a further step when they
  /// would not. False once no room could be had, and from then on.
  bool cover(std::uint64_t position, std::size_t size);
  /// The stream's position up to which room is reserved; 0 while there is
  /// none.
  std::uint64_t coveredEnd() const { return active() ? reservedEnd_ : 0; }
  /// No further reservations; what is reserved stays until end().
  void stop() { givenUp_ = true; }
  bool active() const { return fd_ >= 0 && !givenUp_; }
  /// The room past the file's end given back; nothing more to do.
  void end();

 private:
  void giveUp();

  Reserve reserve_;
  int fd_ = -1;
  bool located_ = false;  // start_ known
  bool givenUp_ = false;
  off_t start_ = 0;                // the file's offset of the stream's first byte
  std::uint64_t reservedEnd_ = 0;  // of the stream: room up to here
};

/// Cuts a file to its own size, which gives back the room reserved past its
/// end. Async-signal-safe.
void cutToSize(int fd);

}  // namespace srcpage::posix
