// The table of open source files by file number, and closing them.
#include "input/FileTable.h"

#include <array>

#include "failure/RunError.h"
#include "failure/StatusErrors.h"
#include "input/SourceFile.h"

namespace srcpage::input {

namespace {

using platform::os;
using platform::Status;
namespace code = failure::errorCode;

}  // namespace

// With 256 slots, a file number from 1 to 255 is its own index; an empty pointer marks a free
// number.
std::array<std::unique_ptr<SourceFile>, lastFileNumber + 1> detail::openFiles;

void detail::raiseNoSuchFile() { failure::raise(code::badFileNameOrNumber); }

// Takes ownership. A record still in the slot would be dropped without its handle being closed, as
// SourceFile closes nothing itself.
void enterFile(std::unique_ptr<SourceFile> file) {
  const uint8_t number = file->fileNumber;
  detail::openFiles[number] = std::move(file);
}

uint16_t transferError(const SourceFile& file) {
  if (file.characterDevice) return code::deviceIoError;
  return failure::sharingOrLockViolation() ? code::permissionDenied : code::pathFileAccessError;
}

failure::Cause sourceCause(std::string_view typedName, bool device) {
  failure::Cause cause = failure::causeOf(failure::Subject::source, std::string(typedName));
  cause.deviceSource = device;
  return cause;
}

// Numbers out of range, not open or given twice are skipped. A failed close raises at once,
// leaving the numbers after it open.
void closeFile(std::initializer_list<int16_t> fileNumbers, Here site) {
  failure::noteCallSite(site);
  for (int16_t fileNumber : fileNumbers) {
    if (!fileOpen(fileNumber)) continue;
    // Out of the table before the close, so the number is free again even when the close fails.
    std::unique_ptr<SourceFile> file = std::move(detail::openFiles[fileNumber]);
    if (!file->hasHandle()) continue;
    Status status = os().close(file->handle);
    if (!status.ok()) {
      // Error and cause are both drawn from the record, so they must be made before reset() frees
      // it.
      uint16_t refusal = transferError(*file);
      failure::Cause cause = sourceCause(file->typedName, file->characterDevice);
      file.reset();
      failure::raiseForFailure(status, refusal, std::move(cause));
    }
  }
}

void closeAllFiles() {
  // The clean-up of a run that is over: a failed close has nobody to tell.
  for (auto& file : detail::openFiles) {
    if (file && file->hasHandle()) (void)os().close(file->handle);
    file.reset();
  }
}

}  // namespace srcpage::input
