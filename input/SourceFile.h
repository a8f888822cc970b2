// Files opened by number and read line by line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <string_view>

#include "failure/RunError.h"
#include "input/FileBytes.h"
#include "input/UnixLines.h"
#include "input/UsualDosLine.h"

namespace srcpage::input {

using Here = std::source_location;

/// recordLength -1 is the default buffer; mode 1 is reading.
void openFile(std::string_view name, int16_t fileNumber, int16_t recordLength, int16_t mode,
              Here site = Here::current());

namespace detail {
/// The end test off its usual path: the keyboard, the buffer used up, a 26.
int16_t atEndOfFileSlowly(SourceFile& file);
}  // namespace detail

/// -1 when the file holds no further data, 0 otherwise; reads one byte ahead.
/// The usual test is inline: the listing makes it once a line.
inline int16_t atEndOfFile(int16_t fileNumber, Here site = Here::current()) {
  if (fileOpen(fileNumber)) {
    // A byte in the buffer that is not the end: what takeByte would hand out.
    const SourceFile& file = *detail::openFiles[fileNumber];
    if (file.readPosition < file.fillCount && file.moreData && !file.isKeyboard() &&
        file.buffer[file.readPosition] != endOfData) {
      return 0;
    }
  }
  failure::noteCallSite(site);
  return detail::atEndOfFileSlowly(fileNumbered(fileNumber));
}

namespace detail {
/// The next line of the file with this number in its reading, off its usual
/// line; 52 "Bad file name or number" when none is open. It finds the file
/// anew: the inline way keeps nothing alive for it.
std::string_view readNextLine(int16_t fileNumber, Here site);
}  // namespace detail

/// Reads the next line into target: a view of it, valid until the next
/// read of the file. The usual line of each reading is read inline: the
/// listing reads one a line.
inline void readLine(int16_t fileNumber, std::string_view& target, Here site = Here::current()) {
  if (fileOpen(fileNumber)) {
    SourceFile& file = *detail::openFiles[fileNumber];
    // Counted here alone, so that a line too long knows its number.
    ++file.lineNumber;
    if (file.reading == TextReading::dos) {
      if (readUsualDosLine(file, target)) return;
    } else if (file.reading == TextReading::unix) {
      if (readUsualUnixLine(file, target)) return;
    }
  }
  target = detail::readNextLine(fileNumber, site);
}

/// Closes the listed numbers; a number without an open file is skipped.
void closeFile(std::initializer_list<int16_t> fileNumbers, Here site = Here::current());

/// The run's end: closes whatever is still open, raising nothing.
void closeAllFiles();

}  // namespace srcpage::input
