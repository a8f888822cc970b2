#include "tools/preview/CairoFile.h"

#include <string>

#include "tools/preview/Failure.h"

namespace srcpage::preview {

cairo_status_t writeToFile(void* closure, const unsigned char* data, unsigned int length) {
  // A surface torn down after a failure may still flush into a closed file,
  // which takes nothing.
  return static_cast<OutputFile*>(closure)->write(data, length) ? CAIRO_STATUS_SUCCESS
                                                                : CAIRO_STATUS_WRITE_ERROR;
}

void checkCairo(cairo_status_t status, OutputFile& file) {
  if (status == CAIRO_STATUS_SUCCESS) return;
  closeOrFail(file);  // the host's reason, when a write failed
  throw Failure{"cannot write " + file.path() + ": " + cairo_status_to_string(status)};
}

}  // namespace srcpage::preview
