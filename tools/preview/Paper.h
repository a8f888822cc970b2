// The paper the preview prints on, and the printer's fixed geometry.
#pragma once

#include <string_view>

namespace srcpage::preview {

/// Horizontal and vertical positions are kept in sixtieths of an inch, so both
/// pitches (6 and 5 units a character) and the line spacing (10 units) are whole.
inline constexpr int unitsPerInch = 60;
inline constexpr int lineHeightUnits = 10;  // 6 lines per inch
inline constexpr int linesPerSheet = 66;    // 11 inches of continuous form
/// Column 1 of the print head sits this far in from the paper's left edge.
inline constexpr int leftMarginUnits = 15;

struct Paper {
  std::string_view name;
  double widthPoints;
  double heightPoints;
  /// The paper's width in whole units: a character cell that reaches past it
  /// falls off the right edge.
  int widthUnits() const { return static_cast<int>(widthPoints * unitsPerInch / 72.0); }
};

inline constexpr Paper letterPaper{"letter", 612.0, 792.0};
inline constexpr Paper a4Paper{"a4", 595.2756, 841.8898};

}  // namespace srcpage::preview
