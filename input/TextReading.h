// The two readings of a source file, DOS and Unix, and the setting that
// picks one for every file of the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace srcpage::input {

enum class TextReading : uint8_t {
  byFirstLineEnd,  // Unix when the file's first line end is a lone line feed, else DOS
  dos,
  unix,
};

/// The environment variable that sets the reading, and the values it takes.
inline constexpr std::string_view textReadingVariable = "SRCPAGE_TEXT";
inline constexpr std::string_view dosReadingValue = "dos";
inline constexpr std::string_view unixReadingValue = "unix";

/// The reading a value of the variable asks for: by the first line end when
/// it is unset; nothing for a value other than "dos" and "unix".
std::optional<TextReading> textReadingOf(std::optional<std::string_view> value);

/// The reading the platform's environment asks for, as textReadingOf gives it.
std::optional<TextReading> textReadingSetting();

}  // namespace srcpage::input
