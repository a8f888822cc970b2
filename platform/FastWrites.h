// What the channels' fast ways write through, kept by the platform and handed to them.
#pragma once

#include <cstdint>

#include "platform/ServiceTypes.h"
#include "platform/WriteBuffer.h"

namespace srcpage::platform {

/// The platform sets these up and writes them out; the channels only write
/// into the buffers in place (WriteBuffer::room and commit) and read the
/// printer stream's one position from them.
struct FastWrites {
  /// The buffered printer's block buffer: a printer file's, a FIFO's, a
  /// device's or a command's; handle -1 while there is none, as before the
  /// printer opens and from its closing line on.
  WriteBuffer printer;
  /// Standard output's buffer while its bytes need no line's pace and no
  /// fault waits to be reported: what a write of handle 1 would do with bytes
  /// it takes is only their take. nullptr otherwise.
  WriteBuffer* standardOutput = nullptr;
  /// A page end of the buffered printer leaves its bytes held, with nothing
  /// for the platform to do, while the block that a write-out would send next
  /// ends at or below this position of the stream: the room reserved ahead of
  /// a printer file; 0 where every page end is told (a file without room, a
  /// FIFO or a device, whose page is written out at its end, a command,
  /// whose page end looks whether it still reads, a screen whose writes a
  /// page end may owe).
  std::uint64_t pageEndsHeldBelow = 0;

  bool pageEndIsQuiet(Handle handle) const {
    return printer.holds(handle) && printer.writtenOut + printer.capacity <= pageEndsHeldBelow;
  }
  /// Standard output's buffer for the screen's fast way: a file's, with no
  /// other buffer on its handle; nullptr otherwise.
  WriteBuffer* quickStandardOutput() const {
    return standardOutput != nullptr && !printer.holds(stdoutHandle) ? standardOutput : nullptr;
  }
};

}  // namespace srcpage::platform
