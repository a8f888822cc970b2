// Draws sheets with cairo in DejaVu Sans Mono, the way the printer struck them.
#pragma once

#include <cairo.h>

#include <array>
#include <memory>
#include <string>

#include "tools/preview/Paper.h"
#include "tools/preview/PrinterModel.h"

namespace srcpage::preview {

class SheetPainter {
 public:
  /// Finds DejaVu Sans Mono through fontconfig; nothing, and the reason in
  /// `error`, when it is not installed.
  static std::unique_ptr<SheetPainter> create(std::string& error);
  ~SheetPainter();
  SheetPainter(const SheetPainter&) = delete;
  SheetPainter& operator=(const SheetPainter&) = delete;

  /// Draws the sheet in black, in points from the paper's top left corner. The
  /// text goes out as text (with its Unicode), so a PDF stays searchable.
  void paint(cairo_t* cr, const Sheet& sheet) const;

 private:
  /// Where a glyph goes in its cell, and at what scale.
  struct Style {
    cairo_matrix_t matrix;
    double dx;  // glyph origin from the cell's left edge
    double dy;  // glyph origin from the line's top edge
  };

  explicit SheetPainter(cairo_font_face_t* face);
  const Style& style(Pitch pitch, bool fillsCell) const;

  cairo_font_face_t* face_;
  cairo_font_options_t* options_;
  std::array<unsigned long, 256> glyphs_{};
  std::array<std::string, 256> utf8_{};
  std::array<bool, 256> fillsCell_{};  // box drawing and blocks, stretched to meet their neighbours
  std::array<Style, 4> styles_{};
};

}  // namespace srcpage::preview
