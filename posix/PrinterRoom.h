// The disk room reserved ahead of a printer file, so that its bytes can go out in large blocks.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace srcpage::posix {

/// Room is reserved in steps past the file's end without changing its size,
/// so that a write into it cannot meet a full disk. Once no room can be had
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
  /// Whether the next size bytes written to the file land in reserved room;
  /// reserves a further step when they would not. False once no room could
  /// be had, and from then on.
  bool cover(std::size_t size);
  /// size bytes were written (inside the covered room).
  void advance(std::size_t size) { position_ += static_cast<off_t>(size); }
  /// No further reservations; what is reserved stays until end().
  void stop() { givenUp_ = true; }
  bool active() const { return fd_ >= 0 && !givenUp_; }
  /// The room past the file's end given back; nothing more to do.
  void end();

 private:
  void giveUp();

  Reserve reserve_;
  int fd_ = -1;
  bool located_ = false;  // position_ known
  bool givenUp_ = false;
  off_t position_ = 0;     // where the next byte lands
  off_t reservedEnd_ = 0;  // room up to here
};

/// Cuts a file to its own size, which gives back the room reserved past its
/// end. Async-signal-safe.
void cutToSize(int fd);

}  // namespace srcpage::posix
