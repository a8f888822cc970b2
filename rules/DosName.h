// The rules of a DOS file name: separators, forbidden bytes, the 8.3 limits
// and the 8.3 forms a longer host name is reached by.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace srcpage::rules {

/// The most characters before a name's dot, and after it.
inline constexpr std::size_t namePartLimit = 8;
inline constexpr std::size_t extensionLimit = 3;

/// Either slash divides directories.
constexpr bool isSeparator(char c) { return c == '\\' || c == '/'; }

/// Control bytes and the bytes DOS reserves for its own syntax. The
/// wildcards are not among them: a name may carry them until the open.
constexpr bool isForbidden(char c) {
  constexpr std::string_view reserved = "\"+,:;<=>[]|";
  return static_cast<unsigned char>(c) < 32 || reserved.find(c) != std::string_view::npos;
}

/// A name as DOS compares it: the blanks that end it do not count, in a
/// name typed and in a form cut from a host name alike ("AB.C  " is "AB.C").
constexpr std::string_view withoutTrailingBlanks(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

/// A name as the path building cuts one component: a to z upper-cased, a
/// 9th character of the name part begins the extension, the extension cut to
/// 3 characters ("abcdefghijkl" -> "ABCDEFGH.IJK"). Empty when no DOS name
/// can reach it (a name part of 9 or more characters followed by a dot).
std::string cutName(std::string_view name);

/// The short form of a name: upper-cased, blanks and every dot but the last
/// removed, the part before the last dot cut to 8 characters and the one
/// after it to 3 ("PosixPlatform.cpp" -> "POSIXPLA.CPP"). A name without a
/// dot has its cut form. Empty when nothing stands before the last dot.
std::string shortName(std::string_view name);

/// The alias of the n-th (from 1) of the names that share one short form:
/// "POSIXP~1.CPP", the name part cut so that it, "~" and n fit 8.
std::string aliasName(std::string_view shortForm, std::size_t n);

}  // namespace srcpage::rules
