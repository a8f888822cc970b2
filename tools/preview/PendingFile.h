// An output file written under a temporary name beside its final one and
// renamed into place only when complete, so a failed run leaves nothing
// half-written under the output's name.
#pragma once

#include <cstdio>
#include <string>

namespace srcpage::preview {

class PendingFile {
 public:
  /// Creates the temporary file; false, and the reason in `error`, when the
  /// directory does not take it.
  bool open(const std::string& path, std::string& error);
  ~PendingFile();  // removes the temporary file unless committed
  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  std::FILE* stream() const { return stream_; }
  /// Notes that writing failed with this errno (for writers that cannot report).
  void fail(int error) {
    if (error_ == 0) error_ = error;
  }

  /// Flushes and closes the file; false, and the reason, when a write failed.
  bool close(std::string& error);
  /// Renames the closed file to its final name.
  bool commit(std::string& error);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string temporary_;
  std::FILE* stream_ = nullptr;
  int error_ = 0;
  bool committed_ = false;
};

}  // namespace srcpage::preview
