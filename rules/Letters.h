// Upper case as DOS knows it: a to z become A to Z; every other byte,
// 128 to 255 included, stands as it is.
#pragma once

#include <string>
#include <string_view>

namespace srcpage::rules {

constexpr char upperCaseLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

inline std::string upperCased(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upperCaseLetter(c);
  return result;
}

}  // namespace srcpage::rules
