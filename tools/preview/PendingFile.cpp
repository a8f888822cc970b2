/*
 * Writes an output into a uniquely named temporary file in the output's own directory and moves it
 * to the final name on commit. open() comes first, the caller then writes through stream(), and
 * commit() closes the stream before it renames. The first error noted, by fail() or while closing,
 * stays in error_ and stops the rename. The destructor removes the temporary file if no commit
 * succeeded.
 */
#include "tools/preview/PendingFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace srcpage::preview {

namespace {

std::string reason(const std::string& path, int error) {
  return "cannot write " + path + ": " + std::strerror(error);
}

}  // namespace

bool PendingFile::open(const std::string& path, std::string& error) {
  path_ = path;
  struct stat status;
  if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    error = reason(path, EISDIR);
    return false;
  }
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // rename() cannot cross file systems, hence the same directory: out/a.pdf gives
  // out/.a.pdf.XXXXXX, whose last six characters mkstemp fills in.
  std::string pattern = directory + "." + name + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = ::mkstemp(buffer.data());
  if (fd < 0) {
    error = reason(path, errno);
    return false;
  }
  temporary_ = buffer.data();
  // mkstemp makes the file private; the result gets the usual permissions.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  stream_ = ::fdopen(fd, "wb");
  if (stream_ == nullptr) {
    error = reason(path, errno);
    ::close(fd);
    return false;
  }
  return true;
}

bool PendingFile::close(std::string& error) {
  if (stream_ == nullptr) return error_ == 0;
  // ferror() tells only that some write failed, so EIO stands in unless fail() has noted the real
  // errno.
  if (std::ferror(stream_) && error_ == 0) error_ = EIO;
  if (std::fflush(stream_) != 0 && error_ == 0) error_ = errno;
  if (std::fclose(stream_) != 0 && error_ == 0) error_ = errno;
  stream_ = nullptr;
  if (error_ != 0) {
    error = reason(path_, error_);
    return false;
  }
  return true;
}

bool PendingFile::commit(std::string& error) {
  if (!close(error)) return false;
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = reason(path_, errno);
    return false;
  }
  committed_ = true;
  return true;
}

PendingFile::~PendingFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (!temporary_.empty() && !committed_) ::unlink(temporary_.c_str());
}

}  // namespace srcpage::preview
