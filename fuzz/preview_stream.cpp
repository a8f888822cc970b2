// The print preview's stream reader: any bytes, fed in pieces whose sizes
// the first byte picks, so that escapes are split too. No crash; every sheet
// goes out once, numbered in order, with its lines; the counts agree.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/preview/PrinterModel.h"

using namespace srcpage::preview;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 16;
  std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

  int sheets = 0;
  long long cells = 0;
  PrinterModel printer(letterPaper, [&](const Sheet& sheet) {
    if (sheet.number != ++sheets) std::abort();
    if (sheet.lines.size() != static_cast<std::size_t>(linesPerSheet)) std::abort();
    for (const auto& line : sheet.lines) cells += static_cast<long long>(line.size());
  });
  for (std::size_t at = 0; at < stream.size(); at += step) printer.feed(stream.substr(at, step));
  printer.finish();

  const StreamCounts& counts = printer.counts();
  if (sheets < 1 || counts.sheets != sheets) std::abort();
  if (counts.characters != cells) std::abort();
  if (counts.passedOver > static_cast<long long>(stream.size())) std::abort();
  return 0;
}
