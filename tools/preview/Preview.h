// srcpage-preview: shows a printer stream as the pages a PC printer would
// have put on continuous paper (PDF, PNG or text).
#pragma once

#include <csignal>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace srcpage::preview {

/// Whether a long stream's progress line goes to `err` (a person watches a
/// terminal; a log file would only fill with it).
enum class Progress { shown, hidden };

/// What runPreview returns when standard output's reader went away: the run
/// ends without a word, and the program as a pipeline's tools do, by SIGPIPE.
inline constexpr int readerGone = 128 + SIGPIPE;

/// Runs the tool on its arguments (without the program name). A STREAM of "-"
/// is read from `in`; text output, and the PDF for an OUT of "-", go to `out`;
/// the progress line, the summary and errors go to `err`. Returns the exit
/// code: 0 on success, 1 after an error, when nothing is left under the
/// outputs' names that was not there before (a device or a pipe keeps what it
/// was sent), or readerGone.
int runPreview(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
               std::ostream& err, Progress progress);

}  // namespace srcpage::preview
