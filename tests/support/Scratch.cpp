/*
 * Makes and removes scratch directories below leftoversRoot(), and moves whole files between disk
 * and strings without translating line ends.
 */
#include "support/Scratch.h"

#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "support/Leftovers.h"

namespace srcpage::testsupport {

ScratchDirectory::ScratchDirectory(std::string_view prefix) {
  std::string pattern = (leftoversRoot() / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  // Taken only now, because mkdtemp writes the unique letters over the X's in pattern itself.
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  // Whatever a failed test left inside goes too; a destructor cannot report errors.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  // The stream closes on return, so a caller can read the bytes back at once.
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace srcpage::testsupport
