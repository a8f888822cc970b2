// The read-ahead of a regular file: the host file is read in large blocks,
// as an operating system's cache would, and the program's reads of any size
// are served from the block in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace srcpage::posix {

class ReadAhead {
 public:
  static constexpr std::size_t blockSize = 64 * 1024;

  /// Reads up to buffer.size() bytes of the file fd, as one read(2) of a
  /// regular file would: fewer only at the file's end. 0, or the errno of a
  /// failed host read when no byte could be delivered. The usual read, all
  /// of it in the block at hand, is inline: a listing makes one a block.
  int read(int fd, std::span<uint8_t> buffer, std::size_t& got) {
    if (buffer.size() <= fill_ - position_) {
      std::memcpy(buffer.data(), block_.get() + position_, buffer.size());
      position_ += buffer.size();
      got = buffer.size();
      return 0;
    }
    return readAcross(fd, buffer, got);
  }

 private:
  // A read that needs the next block from the host.
  int readAcross(int fd, std::span<uint8_t> buffer, std::size_t& got);

  std::unique_ptr<uint8_t[]> block_;  // taken at the first read
  std::size_t fill_ = 0;
  std::size_t position_ = 0;
  bool lastBlockWhole_ = true;  // a shorter one met the end of the file
};

}  // namespace srcpage::posix
