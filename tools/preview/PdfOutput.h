// The sheets as one PDF: into a file, or onto standard output as it is made.
#pragma once

#include <ostream>
#include <string>

#include "tools/preview/CairoHandles.h"
#include "tools/preview/OutputFile.h"
#include "tools/preview/Paper.h"
#include "tools/preview/PrinterModel.h"
#include "tools/preview/SheetPainter.h"

namespace srcpage::preview {

class PdfOutput {
 public:
  /// A `path` of "-" is `out`; `title` goes into the document's metadata.
  PdfOutput(const std::string& path, std::ostream& out, const Paper& paper,
            const std::string& title);

  void add(const SheetPainter& painter, const Sheet& sheet);
  /// Ends the document and closes the file, or flushes standard output.
  void finish();
  /// Puts a finished PDF file under its name; standard output has it already.
  void commit();

 private:
  /// Standard output as cairo writes the PDF into it, with the first write's errno.
  struct StreamSink {
    std::ostream* out = nullptr;
    int error = 0;
  };
  static cairo_status_t writeToStream(void* closure, const unsigned char* data,
                                      unsigned int length);
  void check(cairo_status_t status);

  // The sink and the file are declared before the surface, so that the
  // surface, destroyed first, may still write into them as it goes.
  StreamSink sink_;
  OutputFile file_;
  Surface surface_;
  Context context_;
};

}  // namespace srcpage::preview
