// A sheet as UTF-8 text, for a terminal or a diff.
#pragma once

#include <string>

#include "tools/preview/PrinterModel.h"

namespace srcpage::preview {

/// The sheet's lines, each ended by '\n', with code page 437 glyphs in Unicode.
/// Characters sit at their character column whatever the pitch; where one was
/// struck over another the later non-blank one shows. Trailing blanks and the
/// empty lines at the foot of the sheet are left out.
std::string sheetText(const Sheet& sheet);

}  // namespace srcpage::preview
