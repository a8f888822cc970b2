// An output written where its name leads: a regular file is made under a
// temporary name beside it and put in place only when complete; a device, a
// FIFO or a descriptor's name is written as it is and never replaced.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace srcpage::preview {

class OutputFile {
 public:
  /// Opens the output: the temporary file beside a regular file (or a name
  /// not there yet), the target itself otherwise. False, and the reason in
  /// `error`, when it cannot be had.
  bool open(const std::string& path, std::string& error);
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// Writes the bytes; false when they do not all go or the output is closed
  /// already. The failure's errno is kept for close(), which reports it.
  bool write(const void* bytes, std::size_t size);

  /// Flushes and closes the output; false, and the reason, when a write failed.
  bool close(std::string& error);
  /// Puts the closed file's bytes under the name; an output written as it is
  /// has them already.
  bool commit(std::string& error);

  const std::string& path() const { return path_; }

 private:
  enum class Way {
    replace,  // the temporary file is renamed over the target
    copyIn,   // the temporary file's bytes go into the target, which keeps its links
    direct,   // the target itself is written
  };

  bool openStream(int fd, std::string& error);
  bool copyIntoTarget(std::string& error);

  std::string path_;    // as named, for the messages
  std::string target_;  // the file the name leads to, past its symbolic links
  std::string temporary_;
  Way way_ = Way::direct;
  std::FILE* stream_ = nullptr;
  int error_ = 0;
};

}  // namespace srcpage::preview
