// The full DOS path of a file name: drive, directory and 8.3 components.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace srcpage::input {

/// The longest path handed to the operating system.
inline constexpr std::size_t maxFullPathLength = 129;

/// What the path building asks of the drives.
struct DriveLookup {
  /// The current drive's letter, 'A' to 'Z'.
  std::function<char()> currentDrive;
  /// The current directory of a drive, without drive and leading separator;
  /// nothing when the drive has none.
  std::function<std::optional<std::string>(char)> currentDirectory;
  /// The same directory as the host spells it (case kept; upper-cased, it is
  /// currentDirectory's); unset: as currentDirectory gives it.
  std::function<std::optional<std::string>(char)> spelledDirectory = {};
};

/// Builds the full path of name ("C:\DIR\NAME.EXT"): a to z upper-cased,
/// "." and ".." resolved, each component cut to 8.3. Raises 64 for a name
/// that breaks the naming rules and 68 for a relative name on a drive
/// without a current directory. Wildcards pass; the open rejects them.
std::string buildFullPath(std::string_view name, const DriveLookup& drives);

/// The paths a source name is looked up by.
struct SourcePaths {
  /// The full DOS path; empty when the DOS rules reject the name only for
  /// its shape (a long name part, a second or leading dot, the length).
  std::string dos;
  /// The same path with the name's components as typed and the current
  /// directory as the host spells it: case kept, not cut to 8.3, no length
  /// limit.
  std::string typed;
};

/// Both paths of a name as typed. Raises 64 for a name that breaks the
/// naming rules for more than its shape (a forbidden character, a ".."
/// above the root) and 68 as buildFullPath does.
SourcePaths buildSourcePaths(std::string_view typedName, const DriveLookup& drives);

/// The drives of platform::os().
DriveLookup platformDrives();

}  // namespace srcpage::input
