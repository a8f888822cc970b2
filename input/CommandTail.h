// The command tail: the name of the file to list.
#pragma once

#include <source_location>
#include <string>

namespace srcpage::input {

/// The stored command tail with leading blanks skipped and a to z made upper case.
std::string commandTail(std::source_location site = std::source_location::current());

}  // namespace srcpage::input
