/*
 * Turns a byte stream into sheets of positioned cells. feed passes printable bytes to strike,
 * while control bytes move the head, change the pitch or advance the paper; a filled or ejected
 * sheet leaves through nextSheet. Line feeds and form feeds leave the head's sideways position and
 * the pitch alone, so text can go on in mid-line on the next sheet. finish comes once, after the
 * last feed, to settle a pending escape and the sheet still in the printer.
 */
#include "tools/preview/PrinterModel.h"

#include <utility>

namespace srcpage::preview {

namespace {

constexpr uint8_t backspace = 8;
constexpr uint8_t tab = 9;
constexpr uint8_t lineFeedByte = 10;
constexpr uint8_t formFeed = 12;
constexpr uint8_t carriageReturn = 13;
constexpr uint8_t dc2 = 18;
constexpr uint8_t escapeByte = 27;
constexpr int tabStopColumns = 8;

}  // namespace

PrinterModel::PrinterModel(const Paper& paper, SheetSink sink)
    : edgeUnits_(paper.widthUnits() - leftMarginUnits), sink_(std::move(sink)) {}

void PrinterModel::feed(std::string_view bytes) {
  for (char c : bytes) {
    // Where char is signed, bytes from 128 up would otherwise be negative and fail the test for
    // characters.
    auto b = static_cast<uint8_t>(c);
    if (escape_) {
      escape_ = false;
      if (b == ':') {
        pitch_ = Pitch::elite;
      } else {
        ++counts_.passedOver;
      }
      continue;
    }
    if (b >= 32) {
      strike(b);
      continue;
    }
    switch (b) {
      case carriageReturn:
        x_ = 0;
        column_ = 0;
        break;
      case lineFeedByte:
        lineFeed();
        break;
      case formFeed:
        nextSheet();
        break;
      case backspace:
        x_ = x_ > cellWidth(pitch_) ? x_ - cellWidth(pitch_) : 0;
        column_ = column_ > 0 ? column_ - 1 : 0;
        break;
      case tab: {
        // Stops every eight cells of the pitch in force; the column count keeps
        // the same stops so the text view lines up with the paper.
        int64_t stop = tabStopColumns * cellWidth(pitch_);
        // At pica a stop is 48 units: the head goes from 13 to 48, and from 48 to 96.
        x_ = (x_ / stop + 1) * stop;
        column_ = (column_ / tabStopColumns + 1) * tabStopColumns;
        break;
      }
      case dc2:
        pitch_ = Pitch::pica;
        break;
      case escapeByte:
        escape_ = true;
        break;
      default:
        ++counts_.passedOver;
        break;
    }
  }
}

void PrinterModel::strike(uint8_t byte) {
  int width = cellWidth(pitch_);
  if (x_ + width <= edgeUnits_) {
    sheet_.lines[line_].push_back(
        Cell{static_cast<int32_t>(x_), static_cast<int32_t>(column_), byte, pitch_});
    sheetStruck_ = true;
    ++counts_.characters;
  } else {
    ++counts_.clipped;
  }
  // The head moves even when the character is clipped, so what follows is clipped too until the
  // head is brought back.
  x_ += width;
  ++column_;
}

void PrinterModel::lineFeed() {
  if (++line_ == linesPerSheet) nextSheet();
}

void PrinterModel::nextSheet() {
  ++counts_.sheets;
  // The sink sees sheet_ itself, which is replaced right afterwards, so a sink that keeps a sheet
  // must copy it.
  sink_(sheet_);
  int number = sheet_.number + 1;
  sheet_ = Sheet{};
  sheet_.number = number;
  sheetStruck_ = false;
  line_ = 0;
}

void PrinterModel::finish() {
  if (escape_) {
    escape_ = false;
    ++counts_.passedOver;
  }
  // "x" and a form feed give one sheet, not two; an empty stream still gives one.
  if (sheetStruck_ || sheet_.number == 1) {
    ++counts_.sheets;
    sink_(sheet_);
  }
}

}  // namespace srcpage::preview
