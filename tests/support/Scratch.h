// A directory of the test's own under the temporary directory, and
// whole files read and written as bytes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace srcpage::testsupport {

/// A fresh directory, named from `prefix` and made unique by mkdtemp, under
/// the process's leftovers root; it goes, with everything in it, when the
/// object does, or with the root when the process is killed. Throws when it cannot be made,
/// so that no test writes somewhere else instead.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(std::string_view prefix = "srcpage");
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// path()/name; nothing is created.
  std::filesystem::path file(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

/// The file's bytes, or "" when it cannot be read.
std::string readFile(const std::filesystem::path& path);
/// Replaces the file's contents with the bytes.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace srcpage::testsupport
