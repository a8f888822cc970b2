#include "tools/preview/OutputFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace srcpage::preview {

namespace {

// As many symbolic links as the kernel follows before it gives up (ELOOP).
constexpr int mostLinks = 40;

std::string reason(const std::string& path, int error) {
  return "cannot write " + path + ": " + std::strerror(error);
}

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

/// Follows the name's last part through its symbolic links to the name that
/// is no link (or is not there); 0, or the errno that stopped it.
int finalTarget(const std::string& path, std::string& target) {
  target = path;
  for (int links = 0;; ++links) {
    struct stat status;
    if (::lstat(target.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(status.st_mode)) return 0;
    if (links == mostLinks) return ELOOP;
    char buffer[PATH_MAX];
    ssize_t length = ::readlink(target.c_str(), buffer, sizeof buffer);
    if (length < 0) return errno;
    if (static_cast<size_t>(length) == sizeof buffer) return ENAMETOOLONG;
    std::string link(buffer, static_cast<size_t>(length));
    target = link.starts_with('/') ? link : directoryOf(target) + link;
  }
}

/// A new private file beside `target`; its descriptor, or -1 with errno set.
int makeTemporary(const std::string& target, std::string& temporary) {
  size_t slash = target.rfind('/');
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string pattern = directoryOf(target) + "." + name + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = ::mkstemp(buffer.data());
  if (fd >= 0) temporary = buffer.data();
  return fd;
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

bool OutputFile::open(const std::string& path, std::string& error) {
  path_ = path;
  struct stat named;
  bool exists = ::stat(path.c_str(), &named) == 0;
  if (!exists && errno != ENOENT) {
    error = reason(path, errno);
    return false;
  }
  if (exists && S_ISDIR(named.st_mode)) {
    error = reason(path, EISDIR);
    return false;
  }
  if (exists && !S_ISREG(named.st_mode)) {
    // A device, a FIFO or a pipe's /dev/fd name: what reads it is waiting on
    // that very node, so it is written and never created or emptied.
    target_ = path;
    way_ = Way::direct;
    return openStream(::open(path.c_str(), O_WRONLY | O_CLOEXEC), error);
  }
  if (int failed = finalTarget(path, target_); failed != 0) {
    error = reason(path, failed);
    return false;
  }
  way_ = Way::replace;
  if (exists) {
    struct stat found;
    if (::stat(target_.c_str(), &found) != 0 || found.st_dev != named.st_dev ||
        found.st_ino != named.st_ino) {
      // A name that leads to the file without naming it (/dev/fd/N of an open
      // file): only the file itself is reached through it.
      target_ = path;
      way_ = Way::direct;
      return openStream(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC), error);
    }
    // A rename would leave the other names with the old bytes.
    if (named.st_nlink > 1) way_ = Way::copyIn;
  }
  int fd = makeTemporary(target_, temporary_);
  if (fd < 0) {
    error = reason(path, errno);
    return false;
  }
  if (exists) {
    // The new file takes the old one's place with its owner (where we may
    // give it) and its permissions.
    if (named.st_uid != ::geteuid() || named.st_gid != ::getegid()) {
      [[maybe_unused]] int ignored = ::fchown(fd, named.st_uid, named.st_gid);
    }
    ::fchmod(fd, named.st_mode & 07777);
  } else {
    // mkstemp makes the file private; a new one gets the usual permissions.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  return openStream(fd, error);
}

bool OutputFile::openStream(int fd, std::string& error) {
  if (fd < 0) {
    error = reason(path_, errno);
    return false;
  }
  stream_ = ::fdopen(fd, "wb");
  if (stream_ == nullptr) {
    error = reason(path_, errno);
    ::close(fd);
    return false;
  }
  return true;
}

bool OutputFile::write(const void* bytes, size_t size) {
  if (stream_ == nullptr) return false;
  errno = 0;
  if (std::fwrite(bytes, 1, size, stream_) == size) return true;
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  return false;
}

bool OutputFile::close(std::string& error) {
  if (stream_ == nullptr) return error_ == 0;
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

bool OutputFile::copyIntoTarget(std::string& error) {
  int from = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
  int to = from < 0 ? -1 : ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  int failed = to < 0 ? errno : 0;
  std::vector<char> buffer(1 << 16);
  while (failed == 0) {
    ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = errno;
    if (got <= 0) break;
    if (!writeAll(to, buffer.data(), static_cast<size_t>(got))) failed = errno != 0 ? errno : EIO;
  }
  if (to >= 0 && ::close(to) != 0 && failed == 0) failed = errno;
  if (from >= 0) ::close(from);
  if (failed != 0) {
    error = reason(path_, failed);
    return false;
  }
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (!close(error)) return false;
  switch (way_) {
    case Way::replace:
      if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = reason(path_, errno);
        return false;
      }
      temporary_.clear();
      break;
    case Way::copyIn:
      if (!copyIntoTarget(error)) return false;
      break;
    case Way::direct:
      break;
  }
  return true;
}

OutputFile::~OutputFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

}  // namespace srcpage::preview
