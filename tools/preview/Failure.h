// How a run of the preview ends early: a message for standard error, or the
// silence of a reader that went away.
#pragma once

#include <cerrno>
#include <ostream>
#include <string>
#include <string_view>

#include "tools/preview/OutputFile.h"

namespace srcpage::preview {

/// Ends the run with a message; thrown as far as runPreview, where the
/// pending outputs are dropped on the way out.
struct Failure {
  std::string message;
  bool readerGone = false;  // nothing to say: nobody reads standard output any more
};

/// A write to standard output that failed with `error`.
inline Failure standardOutputFailure(std::string_view message, int error) {
  return Failure{std::string(message), error == EPIPE};
}

/// Flushes standard output; a failure ends the run with `message`.
inline void flushOrFail(std::ostream& out, std::string_view message) {
  errno = 0;
  if (!out.flush()) throw standardOutputFailure(message, errno);
}

// An output file's steps, each failure turned into the run's end.
inline void openOrFail(OutputFile& file, const std::string& path) {
  std::string error;
  if (!file.open(path, error)) throw Failure{error};
}
inline void closeOrFail(OutputFile& file) {
  std::string error;
  if (!file.close(error)) throw Failure{error};
}
inline void commitOrFail(OutputFile& file) {
  std::string error;
  if (!file.commit(error)) throw Failure{error};
}

}  // namespace srcpage::preview
