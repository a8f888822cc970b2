// Files opened by number and read line by line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>

namespace srcpage::input {

using Here = std::source_location;

/// A line must stay shorter than this many bytes of the file, in either reading.
inline constexpr std::size_t lineLimit = 32767;

/// recordLength -1 is the default buffer; mode 1 is reading.
void openFile(std::string_view name, int16_t fileNumber, int16_t recordLength, int16_t mode,
              Here site = Here::current());
/// -1 when the file holds no further data, 0 otherwise; reads one byte ahead.
int16_t atEndOfFile(int16_t fileNumber, Here site = Here::current());
/// Reads the next line into target, replacing its value.
void readLine(int16_t fileNumber, std::string& target, Here site = Here::current());
/// Closes the listed numbers; a number without an open file is skipped.
void closeFile(std::initializer_list<int16_t> fileNumbers, Here site = Here::current());

/// The run's end: closes whatever is still open, raising nothing.
void closeAllFiles();

}  // namespace srcpage::input
