// The printer stream the preview reads: a file, or standard input for "-".
#pragma once

#include <cstddef>
#include <cstdio>
#include <istream>
#include <memory>
#include <string>

namespace srcpage::preview {

class StreamSource {
 public:
  /// Opens the file `name`, or takes `in` for "-"; throws Failure when the
  /// file cannot be read.
  StreamSource(const std::string& name, std::istream& in);

  /// The next bytes into `buffer`; fewer than asked for only at the end.
  size_t read(char* buffer, size_t size);

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::string name_;
  std::istream* in_ = nullptr;
  std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace srcpage::preview
