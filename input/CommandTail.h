// The command tail: the name of the file to list.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace srcpage::input {

/// The stored command tail with leading blanks skipped and a to z made upper case.
std::string commandTail(std::source_location site = std::source_location::current());

/// A name with its letters as the user typed them: the stored command tail
/// (leading blanks skipped) when name is that tail upper-cased, else name.
std::string nameAsTyped(std::string_view name);

}  // namespace srcpage::input
