// cairo's output into an OutputFile, and the failures it ends in.
#pragma once

#include <cairo.h>

#include "tools/preview/OutputFile.h"

namespace srcpage::preview {

/// cairo's write function for an OutputFile given as the closure; a failed
/// write's errno is kept in the file.
cairo_status_t writeToFile(void* closure, const unsigned char* data, unsigned int length);

/// Throws Failure for a cairo status other than success: the host's reason
/// when a write into the file failed, else cairo's.
void checkCairo(cairo_status_t status, OutputFile& file);

}  // namespace srcpage::preview
