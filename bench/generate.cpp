// Writes a deterministic text file of code-like lines with CRLF line ends,
// about 3% of them longer than 78 characters: generate BYTES FILE. With
// --unix, as a Linux editor writes it: line feeds, tabs in the indentation
// and UTF-8 in the comments. With --short, CRLF lines that all fit the page
// (none of 79 characters or more).
//   generate BYTES FILE [--unix | --short]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A fixed linear congruential generator, so every run writes the same bytes.
struct Random {
  uint64_t state = 0x2545F4914F6CDD1DULL;
  uint32_t next(uint32_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state >> 33) % bound;
  }
};

const std::vector<std::string> names = {"count", "index", "buffer", "length", "result", "total",
                                        "line",  "page",  "column", "offset", "value",  "next"};
const std::vector<std::string> calls = {"readBlock", "printLine", "foldText", "findBlank",
                                        "moveTo",    "checkRoom", "nextPage", "writeByte"};

std::string expression(Random& random) {
  std::string text = names[random.next(names.size())];
  const int terms = 1 + static_cast<int>(random.next(3));
  for (int i = 0; i < terms; ++i) {
    text += random.next(2) ? " + " : " * ";
    text += random.next(3) ? names[random.next(names.size())] : std::to_string(random.next(512));
  }
  return text;
}

bool unixText = false;

// Four columns a level; a Unix file, as an editor with tab stops of 8 keeps
// it, holds a tab for each 8 of them.
std::string indentation(int indent) {
  const auto columns = static_cast<std::size_t>(indent) * 4;
  return unixText ? std::string(columns / 8, '\t') + std::string(columns % 8, ' ')
                  : std::string(columns, ' ');
}

std::string codeLine(Random& random, int indent) {
  const std::string pad = indentation(indent);
  switch (random.next(6)) {
    case 0:
      return pad + "if (" + expression(random) + " > " + names[random.next(names.size())] + ") {";
    case 1:
      return pad + "}";
    case 2:
      return pad + "// " + calls[random.next(calls.size())] + " keeps the " +
             names[random.next(names.size())] +
             (unixText ? " in step: gr\xC3\xB6\xC3\x9F"
                         "e \xE2\x94\x82 d\xC3\xA9j\xC3\xA0 vu."
                       : " in step.");
    case 3:
      return pad + calls[random.next(calls.size())] + "(" + names[random.next(names.size())] +
             ", " + expression(random) + ");";
    default:
      return pad + names[random.next(names.size())] + " = " + expression(random) + ";";
  }
}

// A line of 79 to about 160 characters: a long call or a long comment.
std::string longLine(Random& random, int indent) {
  std::string text = indentation(indent);
  text += random.next(2) ? "// Note: " : calls[random.next(calls.size())] + "(";
  while (text.size() < 79 + random.next(80)) text += expression(random) + ", ";
  return text + "0);";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 4 ? argv[3] : "";
  unixText = mode == "--unix";
  const bool shortLines = mode == "--short";
  if (argc != 3 && !unixText && !shortLines) {
    std::fprintf(stderr, "usage: generate BYTES FILE [--unix | --short]\n");
    return 2;
  }
  const std::size_t size = std::strtoull(argv[1], nullptr, 10);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  Random random;
  std::size_t written = 0;
  int indent = 0;
  while (written < size) {
    std::string line;
    if (random.next(100) < 3 && !shortLines) {
      line = longLine(random, indent);
    } else if (random.next(12) == 0) {
      line = "";
    } else {
      line = codeLine(random, indent);
    }
    indent = static_cast<int>(random.next(5));
    line += unixText ? "\n" : "\r\n";
    std::fwrite(line.data(), 1, line.size(), out);
    written += line.size();
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
