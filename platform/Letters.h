// Upper case as DOS knows it: a to z become A to Z; every other byte,
// 128 to 255 included, stands as it is.
#pragma once

namespace srcpage::platform {

constexpr char upperCaseLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

}  // namespace srcpage::platform
