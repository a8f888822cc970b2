#include "tools/preview/CairoFile.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "tools/preview/Failure.h"

namespace srcpage::preview {

cairo_status_t writeToFile(void* closure, const unsigned char* data, unsigned int length) {
  auto* file = static_cast<OutputFile*>(closure);
  // A surface torn down after a failure may still flush into a closed file.
  if (file->stream() == nullptr) return CAIRO_STATUS_WRITE_ERROR;
  if (std::fwrite(data, 1, length, file->stream()) != length) {
    file->fail(errno != 0 ? errno : EIO);
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

void checkCairo(cairo_status_t status, OutputFile& file) {
  if (status == CAIRO_STATUS_SUCCESS) return;
  closeOrFail(file);  // the host's reason, when a write failed
  throw Failure{"cannot write " + file.path() + ": " + cairo_status_to_string(status)};
}

}  // namespace srcpage::preview
