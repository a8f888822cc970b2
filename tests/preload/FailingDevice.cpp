// Preloaded into the program: the printer at SRCPAGE_TEST_DEVICE_PATH (a
// device such as /dev/null, or a file) takes the number of bytes in
// SRCPAGE_TEST_DEVICE_TAKES and then fails with EIO. With
// SRCPAGE_TEST_DEVICE_COUNTS=0 it tells no count: the write that would
// cross the limit fails whole; otherwise it takes the bytes up to the limit
// (a short write) and fails the next one.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool isPrinter(int fd) {
  const char* path = std::getenv("SRCPAGE_TEST_DEVICE_PATH");
  struct stat printer {};
  struct stat info {};
  return path != nullptr && stat(path, &printer) == 0 && fstat(fd, &info) == 0 &&
         info.st_dev == printer.st_dev && info.st_ino == printer.st_ino;
}

std::size_t limit() {
  const char* value = std::getenv("SRCPAGE_TEST_DEVICE_TAKES");
  return value == nullptr ? static_cast<std::size_t>(-1) : std::strtoull(value, nullptr, 10);
}

bool counts() {
  const char* value = std::getenv("SRCPAGE_TEST_DEVICE_COUNTS");
  return value == nullptr || std::strcmp(value, "0") != 0;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  using Call = ssize_t (*)(int, const void*, size_t);
  static Call real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "write"));
  static std::size_t taken = 0;
  if (size == 0 || !isPrinter(fd)) return real(fd, bytes, size);
  static const std::size_t takes = limit();
  if (taken >= takes || (taken + size > takes && !counts())) {
    errno = EIO;
    return -1;
  }
  const std::size_t part = taken + size > takes ? takes - taken : size;
  taken += part;
  return real(fd, bytes, part);
}
