// The two command lines every Linux tool answers: --help and --version.
#pragma once

#include <optional>
#include <string_view>

namespace srcpage::runtime {

/// The text for a command line of exactly one argument, "--help" or
/// "--version"; nothing for any other, which names the file to list.
std::optional<std::string_view> hostOptionText(int argc, const char* const* argv);

/// Writes the text on standard output; the exit code: 0, or 1 with a message
/// on standard error when standard output does not take it.
int printHostOptionText(std::string_view text);

}  // namespace srcpage::runtime
