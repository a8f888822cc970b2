// The sheets as UTF-8 text, a form feed between them: into a file, or onto
// standard output as they come.
#pragma once

#include <ostream>
#include <string>

#include "tools/preview/OutputFile.h"
#include "tools/preview/PrinterModel.h"

namespace srcpage::preview {

class TextOutput {
 public:
  /// A `path` of "-" is `out`.
  TextOutput(const std::string& path, std::ostream& out);

  void add(const Sheet& sheet);
  /// Closes the file, or flushes standard output.
  void finish();
  /// Puts a finished file under its name; standard output has the text already.
  void commit();

 private:
  std::ostream* out_ = nullptr;
  OutputFile file_;
};

}  // namespace srcpage::preview
