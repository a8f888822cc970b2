/*
 * Gives one read() over two kinds of input, a caller's istream or a file it owns; a non-null in_
 * selects the stream.
 */
#include "tools/preview/StreamSource.h"

#include <cerrno>
#include <cstring>

#include "tools/preview/Failure.h"
#include "tools/preview/Options.h"

namespace srcpage::preview {

StreamSource::StreamSource(const std::string& name, std::istream& in) : name_(name) {
  if (name == standardStream) {
    in_ = &in;
    name_ = "standard input";
    return;
  }
  file_.reset(std::fopen(name.c_str(), "rb"));
  if (!file_) throw Failure{"cannot read " + name + ": " + std::strerror(errno)};
}

size_t StreamSource::read(char* buffer, size_t size) {
  if (in_ != nullptr) {
    in_->read(buffer, static_cast<std::streamsize>(size));
    // Reaching the end sets the eof and fail bits but not the bad bit, so a short last block is
    // returned as usual.
    if (in_->bad()) throw Failure{"cannot read " + name_};
    return static_cast<size_t>(in_->gcount());
  }
  size_t got = std::fread(buffer, 1, size, file_.get());
  if (got < size && std::ferror(file_.get())) {
    throw Failure{"cannot read " + name_ + ": " + std::strerror(errno)};
  }
  return got;
}

}  // namespace srcpage::preview
