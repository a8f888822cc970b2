// srcpage-preview: shows a printer stream as the pages a PC printer would
// have put on continuous paper (PDF, PNG or text).
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace srcpage::preview {

/// Runs the tool on its arguments (without the program name). A STREAM of "-"
/// is read from `in`; text output, and the PDF for an OUT of "-", go to `out`;
/// progress, the summary and errors go to `err`. Returns the exit code: 0 on
/// success, 1 after an error, when nothing is left under the outputs' names
/// that was not there before.
int runPreview(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
               std::ostream& err);

}  // namespace srcpage::preview
