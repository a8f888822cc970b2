// Finding a DOS full path ("C:\SRC\MAIN.C") in the host's file system, and
// the DOS view of the host's working directory.
#pragma once

#include <string>
#include <string_view>

#include "platform/Platform.h"
#include "rules/DosName.h"

namespace srcpage::posix {

/// The 8.3 forms an entry answers to besides its own name.
using rules::aliasName;
using rules::cutName;
using rules::shortName;

/// Walks dosPath from hostRoot, the host directory standing for C:\. Each
/// component (separated by \ or /) names the entry whose upper-cased name
/// equals it, else the one whose cut name does, else the one whose short
/// name does, else the one whose alias does, blanks at the end counting on
/// neither side; among several alike, the one whose bytes equal the
/// component's typed form (its component in typedPath, when both paths have
/// as many), else the first in byte order. An empty dosPath walks typedPath
/// itself, upper-cased. Symbolic links are followed. Refusals: another drive
/// 15; a missing or non-directory component before the last 3; a missing
/// last component 2; a last component that is a directory 5; an unreadable
/// directory 5. hostPath is set on success only.
platform::Status findHostPath(std::string_view dosPath, std::string_view typedPath,
                              std::string& hostPath, std::string_view hostRoot = "/");

/// The same walk with dosPath as its own typed form.
inline platform::Status findHostPath(std::string_view dosPath, std::string& hostPath,
                                     std::string_view hostRoot = "/") {
  return findHostPath(dosPath, dosPath, hostPath, hostRoot);
}

/// The current directory of C: for a host working directory: a to z
/// upper-cased, / turned into \, without the leading separator ("" at /).
std::string dosDirectory(std::string_view hostDirectory);

/// The same with the host's own case kept ("home\Ann\src").
std::string spelledDirectory(std::string_view hostDirectory);

}  // namespace srcpage::posix
