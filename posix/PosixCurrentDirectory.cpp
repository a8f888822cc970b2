// The current directory of drive C:, as the host's working directory.
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "posix/HostErrors.h"
#include "posix/HostPath.h"
#include "posix/PosixPlatform.h"
#include "posix/ServiceEntry.h"
#include "rules/Letters.h"

namespace srcpage::posix {

using namespace platform;

// Entering the service and recording the extended error both happen in the spelled form, so its
// failure is returned unchanged.
Status PosixPlatform::currentDirectory(char drive, std::string& directory) {
  Status status = spelledCurrentDirectory(drive, directory);
  if (status.ok()) directory = rules::upperCased(directory);
  return status;
}

Status PosixPlatform::spelledCurrentDirectory(char drive, std::string& directory) {
  enterService();
  if (drive != 'C' && drive != 'c') return failed(Status::refusal(dosError::invalidDrive));
  std::vector<char> buffer(256);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return failed(refusalFor(errno));
    // The path and its terminating null did not fit: a path of 300 bytes fails at 256 and fits at
    // 512.
    buffer.resize(buffer.size() * 2);
  }
  // Assigned on success only; a refusal leaves the caller's string untouched.
  directory = spelledDirectory(buffer.data());
  return Status::success();
}

}  // namespace srcpage::posix
