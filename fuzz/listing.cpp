// The whole listing over the fake platform: any file bytes. The printer
// stream must be the listing's layout exactly: the set-up line first, every
// line indented to column 10, lines of 79 characters or more folded into
// marked pieces of at most 75, a page eject and header after every 55th
// line, the closing line last. A run that ends with a report has printed a
// prefix of that stream.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/SourceLines.h"
#include "platform/FakePlatform.h"
#include "runtime/Program.h"

using namespace srcpage;

namespace {

constexpr std::size_t longestWholeLine = 78;
constexpr std::size_t pieceWidth = 75;
constexpr int linesPerPage = 55;
const std::string setUpLine = "\x1b:\r\n";
const std::string closingLine = "\x12\r\n";

struct Run {
  std::string printed;
  std::string standardOutput;
};

Run list(const std::string& bytes) {
  platform::FakePlatform fake;
  platform::setPlatform(fake);
  fake.storedCommandTail = " f.txt";
  fake.addFile("C:\\F.TXT", bytes);
  try {
    runtime::runProgram();
  } catch (const platform::FakeExit&) {
  }
  return {fake.printed, fake.standardOutput};
}

// Page 1's header as the program prints it for this file name and clock.
const std::string& firstHeader() {
  static const std::string header = [] {
    std::string stream = list("").printed;
    return stream.substr(setUpLine.size(), stream.size() - setUpLine.size() - closingLine.size());
  }();
  return header;
}

std::string header(int page) {
  std::string text = firstHeader();
  const std::string label = "Page 1 \r\n";
  text.replace(text.rfind(label), label.size(), "Page " + std::to_string(page) + " \r\n");
  return text;
}

// The pieces of a long line: after its indentation (none when it leaves no
// room), cut at the last blank within the room, else at the room's end.
std::vector<std::string> folded(const std::string& line) {
  std::size_t indent = line.find_first_not_of(' ');
  if (indent == std::string::npos) indent = line.size();
  if (indent >= pieceWidth) indent = 0;
  const std::size_t room = pieceWidth - indent;
  std::string rest = line.substr(indent);
  std::vector<std::string> pieces;
  bool first = true;
  while (!rest.empty()) {
    std::string piece = rest.substr(0, room);
    if (rest.size() > room) {
      std::size_t blank = piece.rfind(' ');
      if (blank != std::string::npos) piece.resize(blank + 1);
    }
    rest.erase(0, piece.size());
    const char marker = first ? '\xDA' : rest.empty() ? '\xC0' : '\xB3';
    pieces.push_back(std::string(indent, ' ') + marker + ' ' + piece);
    first = false;
  }
  return pieces;
}

// A carriage return inside a line reaches the printer with its line feed.
std::string printed(const std::string& text) {
  std::string bytes;
  for (char c : text) {
    bytes += c;
    if (c == '\r') bytes += '\n';
  }
  return bytes;
}

std::string expectedStream(const std::string& bytes) {
  std::string stream = setUpLine + header(1);
  int count = 0;
  int page = 1;
  // The reading the file's first line end picks; a line too long ends the run.
  for (const std::string& line : fuzz::sourceText(bytes, std::nullopt).lines) {
    const std::vector<std::string> pieces =
        line.size() <= longestWholeLine ? std::vector<std::string>{line} : folded(line);
    for (const std::string& piece : pieces) {
      stream += std::string(9, ' ') + printed(piece) + "\r\n";
      if (++count % linesPerPage == 0) stream += "\x0c\r\n" + header(++page);
    }
  }
  return stream + closingLine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string expected = expectedStream(bytes);
  const Run run = list(bytes);
  const bool reported = run.standardOutput.find(" in module SRCPAGE ") != std::string::npos;
  if (!reported) {
    if (run.printed != expected) std::abort();
  } else if (expected.compare(0, run.printed.size(), run.printed) != 0 ||
             run.printed.size() >= expected.size()) {
    std::abort();
  }
  return 0;
}
