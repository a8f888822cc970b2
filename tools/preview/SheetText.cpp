#include "tools/preview/SheetText.h"

#include "rules/CodePage437.h"

namespace srcpage::preview {

std::string sheetText(const Sheet& sheet) {
  std::string text;
  std::string row;  // one byte per column
  size_t kept = 0;  // length of text up to the last line that holds a character
  for (const auto& cells : sheet.lines) {
    row.clear();
    for (const Cell& cell : cells) {
      auto column = static_cast<size_t>(cell.column);
      if (row.size() <= column) row.resize(column + 1, ' ');
      if (cell.byte != ' ') row[column] = static_cast<char>(cell.byte);
    }
    size_t end = row.find_last_not_of(' ');
    row.resize(end == std::string::npos ? 0 : end + 1);
    for (char c : row) rules::appendGlyphUtf8(text, static_cast<uint8_t>(c));
    text += '\n';
    if (!row.empty()) kept = text.size();
  }
  text.resize(kept);
  return text;
}

}  // namespace srcpage::preview
