// Writes a printer stream of N sheets in srcpage's layout, for the benchmark:
// a listing of C-like lines, one in eleven of them folded into marked pieces.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/preview/tests/ListingStream.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SHEETS OUT\n", argv[0]);
    return 1;
  }
  long sheets = std::strtol(argv[1], nullptr, 10);
  const std::vector<std::string> code = {
      "static struct entry *find(const char *word)",
      "{",
      "    size_t i;",
      "",
      "    for (i = 0; i < used; i++)",
      "        if (strcmp(table[i].word, word) == 0)",
      "            return &table[i];",
      "    if (used == room) {",
      "        room = room ? room * 2 : 256;",
      "        table = realloc(table, room * sizeof *table);",
      "    }",
      "    strcpy(table[used].word, word);",
      "    return &table[used++];",
      "}",
  };
  using srcpage::preview::testing::blanks;
  std::vector<std::string> lines;
  const auto total = static_cast<size_t>(sheets) * srcpage::preview::testing::linesPerPage;
  // Eleven rounds add 13 lines: ten of code and one folded into three. For one sheet, 44 rounds
  // give 52 lines and three more reach 55. A folded line can overshoot the total by up to two,
  // which the resize below cuts off.
  for (size_t i = 0; lines.size() < total; ++i) {
    if (i % 11 == 10) {
      // The blank after the marker also ends the hex escape; without it the f of fprintf would be
      // read as another hex digit.
      lines.push_back(blanks(8) +
                      "\xda fprintf(stderr, \"wordfreq: out of memory after %lu different ");
      lines.push_back(blanks(8) +
                      "\xb3 words, \", (unsigned long) used); /* the table stays as it ");
      lines.push_back(blanks(8) + "\xc0 was */");
    } else {
      lines.push_back(code[i % code.size()]);
    }
  }
  // listingStream ejects and starts a new header after every 55th line, so a full last page would
  // add a page with only a header. One sheet therefore gets 54 lines, two get 109.
  lines.resize(total - 1);  // the last page ends without an eject
  std::string stream = srcpage::preview::testing::listingStream("WORDFREQ.C", lines);
  std::FILE* out = std::fopen(argv[2], "wb");
  // fclose is checked as well, because buffered bytes may fail to reach the file only then.
  if (out == nullptr || std::fwrite(stream.data(), 1, stream.size(), out) != stream.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
