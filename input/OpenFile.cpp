// Opening a source file by name: a named device or a path, each refusal
// mapped to its error.
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "failure/RunError.h"
#include "failure/StatusErrors.h"
#include "input/CommandTail.h"
#include "input/DeviceName.h"
#include "input/FileTable.h"
#include "input/FullPath.h"
#include "input/SourceFile.h"

namespace srcpage::input {

namespace {

using platform::os;
using platform::Status;
namespace code = failure::errorCode;

uint16_t openError(const Status& status) {
  switch (status.dosError) {
    case platform::dosError::pathNotFound:
      return code::pathNotFound;
    case platform::dosError::accessDenied:
      return failure::sharingOrLockViolation() ? code::permissionDenied : code::pathFileAccessError;
    default:
      return code::fileNotFound;
  }
}

// A record for a freshly opened handle; the handle is given back when there
// is no room, so a failed open leaves nothing open. Here and below, how such
// a close goes is no news: the failure that made it is what gets reported.
std::unique_ptr<SourceFile> newRecord(platform::Handle handle, uint32_t bufferSize) {
  try {
    auto file = std::make_unique<SourceFile>();
    file->handle = handle;
    file->bufferSize = bufferSize;
    file->buffer.resize(bufferBytes(bufferSize));
    file->buffer[0] = scanStop;
    return file;
  } catch (const std::bad_alloc&) {
    if (handle >= 0) (void)os().close(handle);
    failure::raise(code::outOfMemory);
  }
}

[[noreturn]] void abandonOpen(platform::Handle handle, const Status& status, uint16_t refusal,
                              std::string_view typedName) {
  (void)os().close(handle);
  failure::raiseForFailure(status, refusal, sourceCause(typedName));
}

// A name with a blank, not found: whether its first word alone is a file,
// as when several words were meant as several names.
bool firstWordIsFile(std::string_view typedName) {
  const std::size_t blank = typedName.find(' ');
  if (blank == std::string_view::npos || blank == 0) return false;
  try {
    const SourcePaths paths = buildSourcePaths(typedName.substr(0, blank), platformDrives());
    return os().isSourceFile(paths.dos, paths.typed);
  } catch (const failure::RunError&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::unique_ptr<SourceFile> openDevice(const DeviceName& device, std::string_view typedName) {
  switch (device.device) {
    case NamedDevice::kybd: {
      Status status = os().openKeyboard();
      if (!status.ok()) failure::raiseForFailure(status, openError(status));
      // A character device: 26 is an ordinary byte, a failed read a device error.
      auto file = newRecord(-1, deviceBufferSize);
      file->characterDevice = true;
      return file;
    }
    case NamedDevice::com1:
    case NamedDevice::com2: {
      platform::Handle handle = -1;
      Status status =
          os().openSerial(device.device == NamedDevice::com1 ? 1 : 2, device.settings, handle);
      if (!status.ok()) {
        failure::raiseForFailure(status, code::deviceUnavailable, sourceCause(typedName, true));
      }
      auto file = newRecord(handle, deviceBufferSize);
      file->characterDevice = true;
      return file;
    }
    case NamedDevice::pipe:
      failure::raise(code::deviceUnavailable, sourceCause(typedName, true));
    default:
      // The screen, the console and the printers only take output.
      failure::raise(code::badFileMode, sourceCause(typedName, true));
  }
}

std::unique_ptr<SourceFile> openPath(const SourcePaths& paths, std::string_view typedName) {
  platform::Handle handle = -1;
  Status status = os().openSource(paths.dos, paths.typed, handle);
  if (!status.ok()) {
    // A name the DOS rules refuse for its shape alone stays refused when no
    // host name answers to it either.
    const uint16_t error = openError(status);
    const bool notThere = error == code::fileNotFound || error == code::pathNotFound;
    failure::Cause cause = sourceCause(typedName);
    cause.firstWordIsFile = notThere && firstWordIsFile(typedName);
    failure::raiseForFailure(status, paths.dos.empty() && notThere ? code::badFileName : error,
                             std::move(cause));
  }

  // A regular file's reads are large blocks straight into the buffer; a
  // FIFO's or a pipe's keep the disk block, which a writer fills soon.
  auto file =
      newRecord(handle, os().readsRegularFile(handle) ? regularFileBlockSize : diskBufferSize);
  try {
    file->fullPath = paths.dos.empty() ? paths.typed : paths.dos;
  } catch (const std::bad_alloc&) {
    (void)os().close(handle);
    failure::raise(code::outOfMemory);
  }

  uint16_t information = 0;
  status = os().deviceInformation(handle, information);
  if (!status.ok()) abandonOpen(handle, status, code::deviceIoError, typedName);
  if (information & platform::deviceBit::characterDevice) {
    status = os().setDeviceInformation(handle, information | platform::deviceBit::raw);
    if (!status.ok()) abandonOpen(handle, status, code::deviceIoError, typedName);
    file->characterDevice = true;
    file->bufferSize = deviceBufferSize;
  }
  // A path's file is read as the setting says; the named devices the DOS way.
  file->reading = textReadingSetting().value_or(TextReading::byFirstLineEnd);
  return file;
}

}  // namespace

void openFile(std::string_view name, int16_t fileNumber, int16_t /*recordLength*/, int16_t /*mode*/,
              Here site) {
  failure::noteCallSite(site);
  if (name.empty()) {
    failure::raise(code::badFileNameOrNumber, failure::causeOf(failure::Subject::emptyName));
  }
  const std::optional<DeviceName> device = deviceNamed(name);
  const std::string typedName = nameAsTyped(name);
  SourcePaths paths;
  if (!device) {
    // The letters as typed pick among host names that differ only in case.
    paths = buildSourcePaths(typedName, platformDrives());
    if (const std::size_t wild = name.find_first_of("*?"); wild != std::string_view::npos) {
      failure::Cause cause = failure::causeOf(failure::Subject::refusedName, typedName);
      cause.character = name[wild];
      failure::raise(code::badFileName, std::move(cause));
    }
  }
  if (!validFileNumber(fileNumber)) failure::raise(code::badFileNameOrNumber);
  if (fileOpen(fileNumber)) failure::raise(code::fileAlreadyOpen);

  std::unique_ptr<SourceFile> file =
      device ? openDevice(*device, typedName) : openPath(paths, typedName);
  file->typedName = typedName;
  file->fileNumber = static_cast<uint8_t>(fileNumber);
  file->channel = device ? device->channel() : pathChannel;
  file->moreData = true;
  file->endsAt26 = !file->characterDevice && file->reading != TextReading::unix;
  enterFile(std::move(file));
}

}  // namespace srcpage::input
