// The listing: the program's own behaviour, from the welcome screen to the
// completion texts. It writes only through the print statements and reads
// only the inputs; it handles no error, so any failure below ends the run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace srcpage::listing {

// The module's variables, alive for the whole run. The two counters are
// 32-bit: a 16-bit count would wrap after 32,767 lines and break the page
// that spans the wrap after 86 lines.
/// Listing lines printed so far in the run; each piece of a folded line counts.
extern int32_t lineCount;
/// The page in progress; raised at the start of every header.
extern int32_t pageNumber;
/// The file to list, as the command tail delivers it.
extern std::string sourceName;
/// The time of day at the start of the run, on every page.
extern std::string listingTime;
/// The line most recently read: a view, valid until the next read.
extern std::string_view textLine;

/// The least screen the listing runs on: its texts start in column 20, and
/// row 7 is the lowest it places them on by number.
inline constexpr int16_t leastScreenColumns = 20;
inline constexpr int16_t leastScreenRows = 7;

/// Gives every module variable its initial value: numbers 0, texts empty.
void resetListing();

/// The whole run: welcome, set-up, every line of the file, completion texts.
void runListing();

/// One line of the listing at the listing column, counted; every 55th line is
/// followed by an eject and the next page header.
void printListingLine(std::string_view line);

/// Starts the next page: its number on the screen, the two header lines and
/// the blank lines on the printer.
void printPageHeader();

/// A line of 79 or more characters as marked pieces of at most 75, each
/// through printListingLine.
void printFoldedLine(std::string_view line);

/// The time of day as "hh:mm A.M." or "hh:mm P.M.", the hour right-aligned.
std::string twelveHourTime();

}  // namespace srcpage::listing
