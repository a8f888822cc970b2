// The colour text screen: a cursor over the display's cells, a scrolling view
// of rows 1 to R - 1 above a row R that never scrolls, and the attribute
// every written, scrolled-in and cleared cell takes. With standard output
// redirected, the channel's bytes go there instead and only the colours,
// clearing and cursor placement act on the display.
#pragma once

#include <cstdint>

#include "output/OutputChannel.h"

namespace srcpage::output {

class ConsoleScreen final : public OutputChannel {
 public:
  /// Takes size and cursor from the display; attribute 7.
  void reset(bool standardOutputRedirected);
  /// Its bytes go to standard output instead of the display.
  bool redirected() const { return redirected_; }

  /// The cursor column minus 1 (C while a wrap is pending); when redirected,
  /// the bytes written since the last 10, 11, 12 or 13.
  int column() const override;
  int width() const override { return columns_; }
  /// A next line: writeByte(13).
  void lineEnd() override;
  void writeByte(uint8_t byte) override;
  /// Runs of displayed bytes are stored a row at a time.
  void writeText(std::string_view text) override;
  /// writeText(text), then lineEnd().
  void writeTextAndLineEnd(std::string_view text);
  /// A statement's item while redirected: makeRoom(text.size()),
  /// writeText(text) and, with endLine, lineEnd(), as one write where the
  /// bytes allow it.
  void writeRedirectedItem(std::string_view text, bool endLine);
  void writeBytes(uint8_t byte, int count) override;

  /// Colour values already checked: foreground 0 to 31, background 0 to 15.
  void setColors(int foreground, int background);
  void clear();
  /// Position already checked against the screen's size.
  void moveCursor(int row, int column);
  /// Shows the end of an item: the display cursor joins the screen cursor,
  /// and the display takes the change in. Nothing to show while redirected.
  void finishItem();
  /// The same for the last item of a statement; the display is flushed, so a
  /// statement costs the terminal one write.
  void finishStatement();
  /// As finishStatement for the colour and clearing operations, which act on
  /// the display in every case.
  void finishOperation();
  /// A cursor placement: the statement that follows it shows it, unless the
  /// statements go to standard output.
  void finishPlacement();

  int rows() const { return rows_; }
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }
  uint8_t attribute() const { return attribute_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }

 private:
  int viewBottom() const { return rows_ > 1 ? rows_ - 1 : 1; }
  void nextLine();
  void control(uint8_t byte);
  void writeDisplayedRun(std::string_view run);
  void writeRedirectedText(std::string_view text);
  void writeRedirected(uint8_t byte);
  void placeDisplayCursor();

  int columns_ = 80;
  int rows_ = 25;
  int row_ = 1;
  int column_ = 1;  // columns_ + 1 while a wrap is pending
  uint8_t attribute_ = 7;
  int foreground_ = 7;
  int background_ = 0;
  bool redirected_ = false;
  int redirectedColumn_ = 0;
};

}  // namespace srcpage::output
