// The Unix reading of a source file: a line ends at a line feed, a carriage
// return and line feed, or a lone carriage return; its text is made by the
// one maker (input/UnixText.h).
#pragma once

#include <string>
#include <string_view>

#include "input/FileTable.h"

namespace srcpage::input {

/// Reads the next line: a view of its text, valid until the next read. At
/// the end of the data raises 62; a line of lineLimit bytes or more of the
/// file raises 5.
std::string_view readUnixLine(SourceFile& file);

/// The text of a line whose bytes, without the line end, were collected in
/// raw (its storage serves the maker, its value stays); a first line loses
/// a byte-order mark.
std::string_view unixLineText(std::string& raw, bool firstLine);

}  // namespace srcpage::input
