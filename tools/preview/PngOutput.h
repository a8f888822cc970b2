// The sheets as one PNG each, in a directory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/preview/CairoHandles.h"
#include "tools/preview/OutputFile.h"
#include "tools/preview/Paper.h"
#include "tools/preview/PrinterModel.h"
#include "tools/preview/SheetPainter.h"

namespace srcpage::preview {

class PngOutput {
 public:
  /// Makes `directory` unless it is there; sheets of `dpi` dots an inch.
  PngOutput(const std::string& directory, const Paper& paper, int dpi);
  ~PngOutput();  // takes away what a run that did not commit left
  PngOutput(const PngOutput&) = delete;
  PngOutput& operator=(const PngOutput&) = delete;

  /// Writes the sheet's file, sheet-NNNN.png, under a pending name.
  void add(const SheetPainter& painter, const Sheet& sheet);
  /// Puts every sheet's file under its name.
  void commit();

 private:
  std::string directory_;
  bool created_ = false;
  bool committed_ = false;
  double scale_;
  Surface surface_;
  std::vector<std::unique_ptr<OutputFile>> files_;
};

}  // namespace srcpage::preview
