// Finding a DOS full path ("C:\SRC\MAIN.C") in the host's file system, and
// the DOS view of the host's working directory.
#pragma once

#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace srcpage::platform::host {

/// A host name as the DOS path building would cut it: a to z upper-cased, a
/// 9th character of the name part begins the extension, the extension cut to
/// 3 characters ("abcdefghijkl" -> "ABCDEFGH.IJK"). Empty when no DOS name
/// can reach it (a name part of 9 or more characters followed by a dot).
std::string shortName(std::string_view hostName);

/// Walks dosPath from hostRoot, the host directory standing for C:\. Each
/// component (separated by \ or /, trailing blanks ignored) names the entry
/// whose upper-cased name equals it, else the one whose shortName equals it;
/// among several, the one whose bytes equal the component, else the first in
/// byte order. Symbolic links are followed. Refusals: another drive 15; a
/// missing or non-directory component before the last 3; a missing last
/// component 2; a last component that is a directory 5; an unreadable
/// directory 5. hostPath is set on success only.
Status findHostPath(std::string_view dosPath, std::string& hostPath,
                    std::string_view hostRoot = "/");

/// The current directory of C: for a host working directory: a to z
/// upper-cased, / turned into \, without the leading separator ("" at /).
std::string dosDirectory(std::string_view hostDirectory);

}  // namespace srcpage::platform::host
