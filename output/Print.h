// Print statements: the operations through which everything reaches the
// screen and the printer. A statement goes to the screen unless
// selectPrinter() starts it; it ends with an item that has endLine, or with
// endStatement(), and the screen is then the current channel again.
//
// Every operation the listing calls takes the caller's position, so that a
// failure anywhere below names the listing's call.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>

#include "failure/RunError.h"
#include "output/Channels.h"

namespace srcpage::output {

enum class ItemEnding { continueLine, endLine };
/// The printer items that give its stream its pages, for a platform that
/// writes the printer out page by page: a page is complete after the
/// eject's text, before its line end; from the closing line's text on every
/// byte goes to the printer at once.
enum class PageMark { pageEnd, closingLine };

using Here = std::source_location;

/// A text its caller knows to hold no byte 13: a line as the reader cut it,
/// or a piece of one, since 13 ends a line in either reading.
struct LineText {
  std::string_view text;
};

inline void selectPrinter(Here site = Here::current());
inline void printText(std::string_view text, ItemEnding ending, Here site = Here::current());
/// printText(line.text, ending), without looking for a 13 in it.
inline void printText(LineText line, ItemEnding ending, Here site = Here::current());
/// A printer item that marks the page structure, as PageMark says.
void printText(std::string_view text, ItemEnding ending, PageMark mark,
               Here site = Here::current());
/// An integer item in its print form; 32-bit, so the listing's counters print
/// right past 32,767.
void printInteger(int32_t value, ItemEnding ending, Here site = Here::current());
inline void moveToColumn(int16_t column, Here site = Here::current());
void endStatement(Here site = Here::current());
void setPrinterWidth(int16_t width, Here site = Here::current());
void setColor(std::optional<int16_t> foreground, std::optional<int16_t> background,
              Here site = Here::current());
void clearScreen(Here site = Here::current());
void placeCursor(std::optional<int16_t> row, std::optional<int16_t> column,
                 Here site = Here::current());

/// The program's life: start-up takes the screen state from the display and
/// learns whether standard output is redirected; the end closes the printer
/// (writing nothing) and puts the display back. closePrinter() raises the
/// fault of bytes the platform still held for the device and could not write.
void startOutput(bool standardOutputRedirected);
void closePrinter();
/// Writes out what the platform still holds for the printer; raises the
/// printer's fault, at the item whose byte met it, when that fails.
void flushPrinter();
/// Redirected standard output: what the platform still holds is written out
/// now, so that a failure is reported like any other screen write.
void flushStandardOutput();
void restoreScreen();

// The listing's lines go straight into the printer's buffer; these steps are
// inline at its calls, so that a line costs no calls. What the buffer does not
// take at once goes the general way.
namespace detail {
void printTextGenerally(std::string_view text, ItemEnding ending);
void moveGenerally(int16_t column);
}  // namespace detail

inline void selectPrinter(Here) {
  // It cannot fail: no site to note.
  detail::current = &detail::thePrinter;
}

inline void printText(LineText line, ItemEnding ending, Here site) {
  // The listing's line: the move's blanks, the text and its line end.
  if (detail::current == &detail::thePrinter && ending == ItemEnding::endLine &&
      detail::thePrinter.lineBuffered<true>(line.text, &site)) {
    detail::current = &detail::theScreen;
    return;
  }
  failure::noteCallSite(site);
  detail::printTextGenerally(line.text, ending);
}

inline void printText(std::string_view text, ItemEnding ending, Here site) {
  if (detail::current == &detail::thePrinter) {
    // The text and its line end, or a header's part, begun as an item here.
    if (ending == ItemEnding::endLine) {
      if (detail::thePrinter.lineBuffered(text, &site)) {
        detail::current = &detail::theScreen;
        return;
      }
    } else if (detail::thePrinter.textBuffered(text, site)) {
      return;
    }
  }
  failure::noteCallSite(site);
  detail::printTextGenerally(text, ending);
}

inline void moveToColumn(int16_t column, Here site) {
  // The listing's moves: a few blanks to the right.
  if (detail::current == &detail::thePrinter && detail::thePrinter.moveBuffered(column, site)) {
    return;
  }
  failure::noteCallSite(site);
  detail::moveGenerally(column);
}

}  // namespace srcpage::output
