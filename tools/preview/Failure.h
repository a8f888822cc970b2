// How a run of the preview ends early: a message for standard error, or the
// silence of a reader that went away.
#pragma once

#include <cerrno>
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

/// Closes the pending file and turns a failure into the run's end.
inline void closeOrFail(OutputFile& file) {
  std::string error;
  if (!file.close(error)) throw Failure{error};
}

}  // namespace srcpage::preview
