#include "input/SourceFile.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "failure/DeviceFaults.h"
#include "failure/RunError.h"
#include "input/CommandTail.h"
#include "input/DeviceName.h"
#include "input/FullPath.h"
#include "platform/Platform.h"
#include "rules/ByteScan.h"

namespace srcpage::input {

namespace {

using platform::os;
using platform::Status;
namespace code = failure::errorCode;

constexpr int16_t firstFileNumber = 1;
constexpr int16_t lastFileNumber = 255;
constexpr uint16_t diskBufferSize = 512;
constexpr uint16_t deviceBufferSize = 1;
constexpr uint8_t readingMode = 1;
constexpr int8_t pathChannel = 0;
constexpr std::size_t pieceSize = 255;
constexpr std::size_t lineLimit = 32767;  // a line must stay shorter than this

constexpr uint8_t carriageReturn = 13;
constexpr uint8_t lineFeed = 10;
constexpr uint8_t endOfData = 26;

// After the bytes of a refill the buffer holds a zero byte and room for the
// line scan's last words: the scan needs no bound of its own.
constexpr uint8_t scanStop = 0;
constexpr std::size_t scanRoom = 16;

// One open file. The keyboard has no handle: its buffer of one byte is
// filled from standard input, a byte at a time.
struct SourceFile {
  uint8_t fileNumber = 0;
  uint8_t mode = readingMode;
  int8_t channel = pathChannel;
  platform::Handle handle = -1;
  bool moreData = true;
  bool characterDevice = false;
  uint16_t bufferSize = 0;
  uint16_t fillCount = 0;
  uint16_t readPosition = 0;
  std::vector<uint8_t> buffer;
  std::string fullPath;
  std::string typedName;   // as the user gave it, for the reason a failure gives
  uint32_t linesRead = 0;  // whole lines read so far

  bool isKeyboard() const { return channel == DeviceName{NamedDevice::kybd, {}}.channel(); }
  bool hasHandle() const { return !isKeyboard(); }
};

// The open files, by number; slot 0 stays empty.
std::array<std::unique_ptr<SourceFile>, lastFileNumber + 1> openFiles;

bool validNumber(int16_t fileNumber) {
  return fileNumber >= firstFileNumber && fileNumber <= lastFileNumber;
}

SourceFile& fileNumbered(int16_t fileNumber) {
  if (!validNumber(fileNumber) || !openFiles[fileNumber]) failure::raise(code::badFileNameOrNumber);
  return *openFiles[fileNumber];
}

// The error of a refused read or close.
uint16_t transferError(const SourceFile& file) {
  if (file.characterDevice) return code::deviceIoError;
  return failure::sharingOrLockViolation() ? code::permissionDenied : code::pathFileAccessError;
}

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
// is no room, so a failed open leaves nothing open.
std::unique_ptr<SourceFile> newRecord(platform::Handle handle, uint16_t bufferSize) {
  try {
    auto file = std::make_unique<SourceFile>();
    file->handle = handle;
    file->bufferSize = bufferSize;
    file->buffer.resize(bufferSize + scanRoom);
    file->buffer[0] = scanStop;
    return file;
  } catch (const std::bad_alloc&) {
    if (handle >= 0) (void)os().close(handle);
    failure::raise(code::outOfMemory);
  }
}

// What failed, for a source by its name.
failure::Cause sourceCause(std::string_view typedName, bool device = false) {
  failure::Cause cause = failure::causeOf(failure::Subject::source, std::string(typedName));
  cause.deviceSource = device;
  return cause;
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
      failure::raise(code::deviceUnavailable);
    default:
      // The screen, the console and the printers only take output.
      failure::raise(code::badFileMode);
  }
}

std::unique_ptr<SourceFile> openPath(const SourcePaths& paths, std::string_view typedName) {
  platform::Handle handle = -1;
  Status status = os().openSource(paths.dos, paths.typed, handle);
  if (!status.ok()) {
    const uint16_t error = openError(status);
    failure::Cause cause = sourceCause(typedName);
    cause.firstWordIsFile = error != code::permissionDenied && error != code::pathFileAccessError &&
                            firstWordIsFile(typedName);
    failure::raiseForFailure(status, error, std::move(cause));
  }

  auto file = newRecord(handle, diskBufferSize);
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
  return file;
}

[[gnu::noinline]] std::optional<uint8_t> takeByteSlowly(SourceFile& file) {
  if (!file.moreData) return std::nullopt;
  if (file.readPosition == file.fillCount) {
    std::size_t got = 0;
    const platform::Handle source = file.isKeyboard() ? platform::stdinHandle : file.handle;
    Status status = os().read(source, std::span(file.buffer.data(), file.bufferSize), got);
    if (!status.ok()) {
      failure::raiseForFailure(status, transferError(file),
                               sourceCause(file.typedName, file.characterDevice));
    }
    if (got == 0) {
      file.moreData = false;
      return std::nullopt;
    }
    file.fillCount = static_cast<uint16_t>(std::min<std::size_t>(got, file.bufferSize));
    file.buffer[file.fillCount] = scanStop;
    file.readPosition = 0;
  }
  uint8_t byte = file.buffer[file.readPosition++];
  if (byte == endOfData && !file.characterDevice) {
    // The 26 stays unread: nothing after it is data.
    --file.readPosition;
    file.moreData = false;
    return std::nullopt;
  }
  return byte;
}

// The usual byte: one already in the buffer, and not a disk file's end.
inline std::optional<uint8_t> takeByte(SourceFile& file) {
  if (file.readPosition < file.fillCount && file.moreData) {
    uint8_t byte = file.buffer[file.readPosition];
    if (byte != endOfData || file.characterDevice) {
      ++file.readPosition;
      return byte;
    }
  }
  return takeByteSlowly(file);
}

// The bytes 13, 10, 0 and 26 have rules of their own, and all lie below 27.
constexpr uint8_t firstWithoutRule = 27;
static_assert(scanStop < firstWithoutRule, "the stop ends every run of bytes without a rule");

// How many bytes from the read position on are 27 or above: takeByte would
// hand each of them out as it is, and the line would store it.
std::size_t ordinaryRun(const SourceFile& file) {
  if (!file.moreData) return 0;
  return rules::bytesBeforeFirstBelow<firstWithoutRule>(file.buffer.data() + file.readPosition);
}

// Only ever right after takeByte delivered a byte, so it is still buffered.
void putBack(SourceFile& file) { --file.readPosition; }

// The line being read. It changes places with the caller's text once
// complete, so that the two keep their storage from line to line.
std::string lineBeingRead;

// A line too long for a text, from the stored bytes on: measured to its end
// when the source is a disk file (a device could wait for ever), up to a
// bound, and the cause noted for the raise.
[[noreturn, gnu::cold]] void lineTooLong(SourceFile& file, const std::string& stored, bool atEnd) {
  constexpr std::size_t measureLimit = 64u << 20;
  failure::Cause cause = failure::causeOf(failure::Subject::longLine, file.typedName);
  cause.lineNumber = file.linesRead + 1;
  cause.lineLength = stored.size();
  cause.lineFeeds = stored.find('\n') != std::string::npos;
  cause.deviceSource = file.characterDevice || file.channel != pathChannel;
  if (!atEnd && cause.deviceSource) cause.lengthKnown = false;
  if (!atEnd && !cause.deviceSource) {
    bool lastStoredLineFeed = !stored.empty() && stored.back() == '\n';
    try {
      // By the same rules as the line's own bytes.
      for (;;) {
        if (cause.lineLength >= measureLimit) {
          cause.lengthKnown = false;
          break;
        }
        std::optional<uint8_t> byte = takeByte(file);
        if (!byte || (*byte == carriageReturn && !lastStoredLineFeed)) break;
        if (*byte == 0) continue;
        ++cause.lineLength;
        lastStoredLineFeed = *byte == lineFeed;
        cause.lineFeeds = cause.lineFeeds || lastStoredLineFeed;
      }
    } catch (const failure::RunError&) {
      cause.lengthKnown = false;
    }
  }
  failure::noteCause(std::move(cause));
  failure::raise(code::illegalFunctionCall);
}

// A line as it grows, stored straight from the file's buffer. The text is
// joined in pieces of 255 bytes and its length checked at each join: at a
// whole piece while the line goes on, and at its end.
class LineCollector {
 public:
  LineCollector(std::string& text, SourceFile& file) : text_(text), file_(file) { text_.clear(); }

  void store(uint8_t byte) {
    try {
      text_.push_back(static_cast<char>(byte));
    } catch (const std::bad_alloc&) {
      failure::raise(code::outOfStringSpace);
    }
    checkLength();
  }

  /// Bytes already taken from the file.
  void store(const uint8_t* bytes, std::size_t count) {
    try {
      text_.append(reinterpret_cast<const char*>(bytes), count);
    } catch (const std::bad_alloc&) {
      failure::raise(code::outOfStringSpace);
    } catch (const std::length_error&) {
      failure::raise(code::outOfStringSpace);
    }
    checkLength();
  }

  void finish() const {
    if (text_.size() >= lineLimit) lineTooLong(file_, text_, true);
  }

 private:
  // A whole piece past the limit: the join that would take it in refuses.
  void checkLength() const {
    constexpr std::size_t firstRefusedPieces = (lineLimit + pieceSize - 1) / pieceSize * pieceSize;
    if (text_.size() >= firstRefusedPieces) lineTooLong(file_, text_, false);
  }

  std::string& text_;
  SourceFile& file_;
};

}  // namespace

void openFile(std::string_view name, int16_t fileNumber, int16_t /*recordLength*/, int16_t /*mode*/,
              Here site) {
  failure::noteCallSite(site);
  if (name.empty()) {
    failure::noteCause(failure::causeOf(failure::Subject::emptyName));
    failure::raise(code::badFileNameOrNumber);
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
      failure::noteCause(std::move(cause));
      failure::raise(code::badFileName);
    }
  }
  if (!validNumber(fileNumber)) failure::raise(code::badFileNameOrNumber);
  if (openFiles[fileNumber]) failure::raise(code::fileAlreadyOpen);

  std::unique_ptr<SourceFile> file =
      device ? openDevice(*device, typedName) : openPath(paths, typedName);
  file->typedName = typedName;
  file->fileNumber = static_cast<uint8_t>(fileNumber);
  file->channel = device ? device->channel() : pathChannel;
  file->moreData = true;
  openFiles[fileNumber] = std::move(file);
}

int16_t atEndOfFile(int16_t fileNumber, Here site) {
  failure::noteCallSite(site);
  SourceFile& file = fileNumbered(fileNumber);
  if (file.isKeyboard()) failure::raise(code::illegalFunctionCall);
  if (!file.moreData || !takeByte(file)) return -1;
  putBack(file);
  return 0;
}

namespace {

// Any line, by the rules byte for byte; run is ordinaryRun(file) at the
// start, already found.
[[gnu::noinline]] void readAnyLine(SourceFile& file, std::string& target, std::size_t run) {
  // The byte taken and put back stays in the buffer: the run still holds.
  if (!takeByte(file)) failure::raise(code::inputPastEndOfFile);
  putBack(file);

  LineCollector line(lineBeingRead, file);
  bool endedByReturn = false;
  // Zero bytes vanish, so a return after "line feed, zero" still follows
  // the stored line feed.
  bool lastStoredLineFeed = false;
  for (;; run = ordinaryRun(file)) {
    // The bytes that need no rule are stored in one run, as they would be
    // one by one.
    if (run > 0) {
      const uint8_t* bytes = file.buffer.data() + file.readPosition;
      file.readPosition = static_cast<uint16_t>(file.readPosition + run);
      line.store(bytes, run);
      lastStoredLineFeed = false;
    }
    std::optional<uint8_t> byte = takeByte(file);
    if (!byte) break;
    if (*byte == carriageReturn && !lastStoredLineFeed) {
      endedByReturn = true;
      break;
    }
    if (*byte == 0) continue;
    line.store(*byte);
    lastStoredLineFeed = *byte == lineFeed;
  }
  if (endedByReturn && file.channel == pathChannel) {
    std::optional<uint8_t> next = takeByte(file);
    if (next && *next != lineFeed) putBack(file);
  }
  line.finish();
  std::swap(target, lineBeingRead);
  ++file.linesRead;
}

}  // namespace

void readLine(int16_t fileNumber, std::string& target, Here site) {
  failure::noteCallSite(site);
  SourceFile& file = fileNumbered(fileNumber);

  // The usual line: bytes without a rule, then 13 and 10, all in the buffer.
  // It is the text in one piece, and the caller's storage takes it at once.
  const std::size_t run = ordinaryRun(file);
  if (file.moreData) {
    const std::size_t end = file.readPosition + run;
    if (end + 1 < file.fillCount && file.buffer[end] == carriageReturn &&
        file.buffer[end + 1] == lineFeed && file.channel == pathChannel) {
      const char* text = reinterpret_cast<const char*>(file.buffer.data()) + file.readPosition;
      if (run <= target.size()) {
        // Within the text's own bytes: copied over them, the rest cut off.
        std::memcpy(target.data(), text, run);
        target.erase(run);
      } else {
        try {
          target.assign(text, run);
        } catch (const std::bad_alloc&) {
          failure::raise(code::outOfStringSpace);
        }
      }
      file.readPosition = static_cast<uint16_t>(end + 2);
      ++file.linesRead;
      return;
    }
  }

  readAnyLine(file, target, run);
}

void closeFile(std::initializer_list<int16_t> fileNumbers, Here site) {
  failure::noteCallSite(site);
  for (int16_t fileNumber : fileNumbers) {
    if (!validNumber(fileNumber) || !openFiles[fileNumber]) continue;
    std::unique_ptr<SourceFile> file = std::move(openFiles[fileNumber]);
    if (!file->hasHandle()) continue;
    Status status = os().close(file->handle);
    if (!status.ok()) {
      uint16_t refusal = transferError(*file);
      failure::Cause cause = sourceCause(file->typedName, file->characterDevice);
      file.reset();
      failure::raiseForFailure(status, refusal, std::move(cause));
    }
  }
}

void closeAllFiles() {
  for (auto& file : openFiles) {
    if (file && file->hasHandle()) (void)os().close(file->handle);
    file.reset();
  }
}

}  // namespace srcpage::input
