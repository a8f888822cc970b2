// A PC dot-matrix printer of the period, fed a byte stream, laying characters
// on sheets of continuous paper.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "tools/preview/Paper.h"

namespace srcpage::preview {

enum class Pitch : uint8_t { pica, elite };  // 10 and 12 characters per inch

/// Width of one character cell in units.
constexpr int cellWidth(Pitch pitch) { return pitch == Pitch::pica ? 6 : 5; }

/// One character struck on the paper.
struct Cell {
  int32_t x;       // left edge, in units from print column 1
  int32_t column;  // character columns moved since the last carriage return
  uint8_t byte;    // code page 437
  Pitch pitch;
};

struct Sheet {
  int number = 1;  // from 1
  /// linesPerSheet lines, each in the order the characters were struck.
  std::vector<std::vector<Cell>> lines = std::vector<std::vector<Cell>>(linesPerSheet);
};

struct StreamCounts {
  int sheets = 0;
  long long characters = 0;  // cells that landed on paper, blanks included
  long long passedOver = 0;  // control bytes and escape sequences with no meaning here
  long long clipped = 0;     // characters that fell past the right edge
};

/// Interprets the stream: bytes 32 to 255 are characters; CR, LF, FF, BS, TAB,
/// ESC ':' (12 cpi) and DC2 (10 cpi) move the head or change the pitch; every
/// other control byte, and ESC with any other byte, is passed over.
/// Sheets go to the sink in order as the paper leaves them.
class PrinterModel {
 public:
  using SheetSink = std::function<void(const Sheet&)>;

  PrinterModel(const Paper& paper, SheetSink sink);

  /// Takes the next bytes of the stream; an escape may be split across calls.
  void feed(std::string_view bytes);
  /// Ends the stream: hands over the sheet in the printer, unless the paper was
  /// only advanced onto it and nothing was struck there (the first sheet is
  /// always handed over).
  void finish();

  const StreamCounts& counts() const { return counts_; }

 private:
  void strike(uint8_t byte);
  void lineFeed();
  void nextSheet();

  int edgeUnits_;
  SheetSink sink_;
  Sheet sheet_;
  bool sheetStruck_ = false;
  int line_ = 0;
  // Wide enough that no stream, however long its lines, can overflow them.
  int64_t x_ = 0;
  int64_t column_ = 0;
  Pitch pitch_ = Pitch::pica;
  bool escape_ = false;
  StreamCounts counts_;
};

}  // namespace srcpage::preview
