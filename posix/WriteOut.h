// The block buffers' write-out of normal code, with signals held.
#pragma once

namespace srcpage::platform {
struct WriteBuffer;
}  // namespace srcpage::platform

namespace srcpage::posix {

/// Writes a buffer's bytes out and empties it; signals wait meanwhile, so that
/// no handler writes the same bytes a second time. 0, or the errno of the
/// failing write (the bytes are dropped all the same: the fault ends the run).
int writeOut(platform::WriteBuffer* buffer);

}  // namespace srcpage::posix
