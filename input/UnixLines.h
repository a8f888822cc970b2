// The Unix reading of a source file: a line ends at a line feed, a carriage
// return and line feed, or a lone carriage return; UTF-8 becomes code page
// 437, tabs become blanks, zero bytes and a leading byte-order mark vanish.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "input/FileTable.h"
#include "input/SourceFile.h"
#include "input/UsualUnixLine.h"

namespace srcpage::input {

/// Reads the next line into target, replacing its value. At the end of the
/// data raises 62; a line of lineLimit bytes or more raises 5.
void readUnixLine(SourceFile& file, std::string& target);

/// The text of a line whose bytes, without the line end, are raw: zero
/// bytes dropped, a byte-order mark dropped from a file's first line, each
/// well-formed UTF-8 character one code page 437 byte, ill-formed bytes as
/// they are, a tab blanks up to the next multiple of 8 columns of the text.
/// Raises 14 when there is no room for it.
void unixLineText(std::string_view raw, bool firstLine, std::string& target);

}  // namespace srcpage::input
