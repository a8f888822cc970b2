// Preloaded into the program: a real divide fault of the processor as the file
// named divide.txt is opened, so that the divide trap meets the processor's own.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstring>

namespace {

[[gnu::noinline]] void divideByZero() {
#if defined(__x86_64__)
  asm volatile("xor %%ecx, %%ecx\n\tmov $1, %%eax\n\tcltd\n\tidiv %%ecx" ::
                   : "eax", "ecx", "edx", "cc");
#endif
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode =
      (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
  va_end(arguments);
  using Call = int (*)(const char*, int, ...);
  static Call real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "open"));
  if (std::strstr(path, "divide.txt") != nullptr) divideByZero();
  return real(path, flags, mode);
}

// The same function under its large-file name.
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));
