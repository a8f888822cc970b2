// The listing itself; a failure reports the line and column of its call here.
#include "listing/Listing.h"

#include <algorithm>
#include <string>

#include "input/Clock.h"
#include "input/CommandTail.h"
#include "input/SourceFile.h"
#include "listing/HeaderName.h"
#include "listing/Text.h"
#include "output/Print.h"

namespace srcpage::listing {

int32_t lineCount = 0;
int32_t pageNumber = 0;
std::string sourceName;
std::string listingTime;
std::string_view textLine;

namespace {

constexpr auto continueLine = output::ItemEnding::continueLine;
constexpr auto endLine = output::ItemEnding::endLine;
constexpr auto pageEnd = output::PageMark::pageEnd, closingLine = output::PageMark::closingLine;

// Printer layout.
constexpr int16_t listingColumn = 10;
constexpr int32_t longestWholeLine = 78;
constexpr int32_t pieceWidth = 75;
constexpr int32_t linesPerPage = 55;
constexpr int32_t nameEndColumn = 89;
constexpr int16_t pageLabelColumn = 82;
constexpr int blankLinesAfterHeader = 3;
constexpr int32_t firstPieceMarker = 218;
constexpr int32_t middlePieceMarker = 179;
constexpr int32_t lastPieceMarker = 192;
constexpr int32_t pageEjectByte = 12;
constexpr int32_t printerClosingByte = 18;
constexpr int16_t printerWidth = 255;
constexpr std::string_view printerSetUp = "\x1b:";

// Screen layout.
constexpr int16_t screenForeground = 7;
constexpr int16_t screenBackground = 1;
constexpr int16_t screenColumn = leastScreenColumns;
constexpr int16_t welcomeRow = 5;
constexpr int16_t settingUpRow = leastScreenRows;

// The source file: number 1, the default buffer, for reading.
constexpr int16_t sourceFileNumber = 1;
constexpr int16_t defaultRecordLength = -1;
constexpr int16_t readingMode = 1;

constexpr std::string_view welcomeText = "Welcome to SRCPAGE, ver. 1.0";
constexpr std::string_view settingUpText = "Setting up to list ";
constexpr std::string_view fullStop = ".";
constexpr std::string_view processingPageText = "Processing page";
constexpr std::string_view listedOnText = "Listed on ";
constexpr std::string_view listedAtText = "       at ";
constexpr std::string_view pageText = "Page";
constexpr std::string_view completeText = "PROCESSING COMPLETE.";
constexpr std::string_view printingSoonText = "PRINTING WILL BE COMPLETE SOON.";
constexpr std::string_view midnightHour = "12";
constexpr std::string_view morning = " A.M.";
constexpr std::string_view afternoon = " P.M.";
constexpr std::string_view markerGap = " ";
constexpr std::string_view emptyText = "";

// Noon, and the time text's "hh:mm" with its numeric value: the leading digits, up to the colon.
constexpr int32_t noon = 12;
constexpr int32_t hourAndMinuteLength = 5;
constexpr int32_t colonAndMinuteLength = 3;
constexpr int32_t rightAlignedHourLength = 2;

int32_t leadingNumber(std::string_view text) {
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

/// A blank, then the decimal digits of a value of 0 or more.
std::string numberText(int32_t value) {
  std::string text(1, ' ');
  text += std::to_string(value);
  return text;
}

int32_t leadingBlanks(std::string_view text) {
  int32_t count = 0;
  while (static_cast<std::size_t>(count) < text.size() && text[count] == ' ') ++count;
  return count;
}

int32_t length(std::string_view text) { return static_cast<int32_t>(text.size()); }

// The printed form of a folded piece: the indentation, the marker, its gap and
// the piece, at most 77 bytes; the blanks and the gap stay for a line's pieces.
char markedPiece[pieceWidth + 1 + markerGap.size()];

}  // namespace

void resetListing() {
  lineCount = 0;
  pageNumber = 0;
  sourceName.clear();
  listingTime.clear();
  textLine = {};
}

// The run's loop takes in what it calls once a line (the listing line, the
// page header): they are one body with it. A long line's folding is a call.
[[gnu::flatten]] void runListing() {
  output::setColor(screenForeground, screenBackground);
  output::clearScreen();

  output::selectPrinter();
  output::printText(printerSetUp, endLine);
  output::setPrinterWidth(printerWidth);

  listingTime = twelveHourTime();
  lineCount = 0;
  pageNumber = 0;
  sourceName = input::commandTail();

  output::placeCursor(welcomeRow, screenColumn);
  output::printText(welcomeText, endLine);
  output::placeCursor(settingUpRow, screenColumn);
  output::printText(settingUpText, continueLine);
  output::printText(sourceName, continueLine);
  output::printText(fullStop, endLine);

  input::openFile(sourceName, sourceFileNumber, defaultRecordLength, readingMode);
  printPageHeader();
  while (input::atEndOfFile(sourceFileNumber) == 0) {
    input::readLine(sourceFileNumber, textLine);
    if (length(textLine) <= longestWholeLine) {
      printListingLine(textLine);
    } else {
      printFoldedLine(textLine);
    }
  }
  input::closeFile({sourceFileNumber});

  output::selectPrinter();
  output::printText(oneByteText(printerClosingByte), endLine, closingLine);

  output::placeCursor(std::nullopt, screenColumn);
  output::printText(completeText, endLine);
  output::placeCursor(std::nullopt, screenColumn);
  output::printText(emptyText, endLine);
  output::placeCursor(std::nullopt, screenColumn);
  output::printText(printingSoonText, endLine);
  output::printText(emptyText, endLine);
}

void printListingLine(std::string_view line) {
  output::selectPrinter();
  output::moveToColumn(listingColumn);
  output::printText(output::LineText{line}, endLine);

  ++lineCount;
  if (lineCount % linesPerPage == 0) {
    output::selectPrinter();
    output::printText(oneByteText(pageEjectByte), endLine, pageEnd);
    printPageHeader();
  }
}

void printPageHeader() {
  ++pageNumber;

  output::placeCursor(std::nullopt, screenColumn);
  output::printText(processingPageText, continueLine);
  output::printInteger(pageNumber, endLine);

  output::selectPrinter();
  output::moveToColumn(listingColumn);
  output::printText(listedOnText, continueLine);
  output::printText(input::dateText(), continueLine);
  output::endStatement();
  // The name, in printer bytes, ends in column 89; a long one takes a line of its own.
  const std::string& printedName = headerName(sourceName);
  output::selectPrinter();
  output::moveToColumn(static_cast<int16_t>(nameEndColumn + 1 - length(printedName)));
  output::printText(printedName, endLine);

  output::selectPrinter();
  output::moveToColumn(listingColumn);
  output::printText(listedAtText, continueLine);
  output::printText(listingTime, continueLine);
  output::endStatement();

  output::selectPrinter();
  output::moveToColumn(pageLabelColumn);
  output::printText(pageText, continueLine);
  output::printInteger(pageNumber, endLine);

  for (int i = 0; i < blankLinesAfterHeader; ++i) {
    output::selectPrinter();
    output::printText(emptyText, endLine);
  }
}

[[gnu::noinline]] void printFoldedLine(std::string_view line) {
  bool first = true;
  int32_t indent = leadingBlanks(line);
  // With no room left beside the indentation the pieces could never shorten
  // the line; such a line folds as if it had none, its blanks then ordinary
  // characters of the pieces.
  if (indent >= pieceWidth) indent = 0;
  int32_t remaining = length(line) - indent;
  const int32_t room = pieceWidth - indent;
  char* const pieceStart =
      std::copy(markerGap.begin(), markerGap.end(), std::fill_n(markedPiece, indent, ' ') + 1);

  // What is left to print is always the line from position rest on (from 1):
  // the text after a cut piece, or the piece's tail that went back to it.
  int32_t rest = 1;
  while (rest <= length(line)) {
    // The first piece is cut at column 75 of the line, after its indentation;
    // every other one takes room bytes of what is left.
    const int32_t start = first ? indent + 1 : rest;
    const int32_t end = std::min(length(line), first ? pieceWidth : rest + room - 1);
    std::string_view seg = line.substr(static_cast<std::size_t>(start - 1),
                                       static_cast<std::size_t>(std::max(end - start + 1, 0)));
    rest = end + 1;

    // The last blank within the piece's room, if any (its position from 1).
    const std::size_t blank = seg.substr(0, static_cast<std::size_t>(room)).rfind(' ');
    const int32_t i = blank == std::string_view::npos ? 0 : static_cast<int32_t>(blank) + 1;

    std::string_view piece = seg;
    if (i != 0 && remaining + indent > pieceWidth) {
      // The piece ends at that blank; the rest of it goes back to the line.
      piece = seg.substr(0, static_cast<std::size_t>(i));
      rest = start + i;
    }

    remaining -= length(piece);
    const int32_t marker = first            ? firstPieceMarker
                           : remaining == 0 ? lastPieceMarker
                                            : middlePieceMarker;
    markedPiece[static_cast<std::size_t>(indent)] = static_cast<char>(marker);
    const char* const printedEnd = std::copy(piece.begin(), piece.end(), pieceStart);
    printListingLine({markedPiece, static_cast<std::size_t>(printedEnd - markedPiece)});
    first = false;
  }
}

std::string twelveHourTime() {
  const std::string t = leftPart(input::timeText(), hourAndMinuteLength);
  const int32_t h = leadingNumber(t);
  const std::string mm = rightPart(t, colonAndMinuteLength);

  if (h == 0) return joined({midnightHour, mm, morning});
  if (h < noon) return joined({rightPart(numberText(h), rightAlignedHourLength), mm, morning});
  if (h == noon) return joined({t, afternoon});
  return joined({rightPart(numberText(h - noon), rightAlignedHourLength), mm, afternoon});
}

}  // namespace srcpage::listing
