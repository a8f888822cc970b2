// The open source files: one record per file number, found by its number.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "failure/Cause.h"
#include "input/DeviceName.h"
#include "input/TextReading.h"
#include "platform/Platform.h"

namespace srcpage::input {

inline constexpr int16_t firstFileNumber = 1;
inline constexpr int16_t lastFileNumber = 255;
inline constexpr uint8_t readingMode = 1;
inline constexpr int8_t pathChannel = 0;

// After the bytes of a refill the buffer holds a zero byte and room for the
// line scans' last words: the scans need no bound of their own.
inline constexpr uint8_t scanStop = 0;
inline constexpr std::size_t scanRoom = 16;

/// A line must stay shorter than this many bytes of the file, in either reading.
inline constexpr std::size_t lineLimit = 32767;

/// The blocks that a file is read in: a regular file's, another disk file's
/// (a FIFO, a pipe), a device's. No buffer holds a longer one.
inline constexpr uint32_t regularFileBlockSize = 64 * 1024;
inline constexpr uint32_t diskBufferSize = 512;
inline constexpr uint32_t deviceBufferSize = 1;

/// The bytes a buffer holds: a block's room for a line's start kept from the
/// block before (see refillKeepingRest), the block, the stop and the scans' room.
inline constexpr std::size_t bufferBytes(std::size_t blockSize) { return 2 * blockSize + scanRoom; }

// One open file. The keyboard has no handle: its buffer of one byte is
// filled from standard input, a byte at a time.
struct SourceFile {
  uint8_t fileNumber = 0;
  uint8_t mode = readingMode;
  int8_t channel = pathChannel;
  platform::Handle handle = -1;
  bool moreData = true;
  bool characterDevice = false;
  // Byte 26 ends the data: a disk file's in the DOS reading.
  bool endsAt26 = true;
  // byFirstLineEnd until the first line end has decided it.
  TextReading reading = TextReading::dos;
  uint32_t bufferSize = 0;
  uint32_t fillCount = 0;
  uint32_t readPosition = 0;
  std::vector<uint8_t> buffer;
  std::string fullPath;
  std::string typedName;    // as the user gave it, for the reason a failure gives
  uint32_t lineNumber = 0;  // of the line being read, or read last; from 1

  bool isKeyboard() const { return channel == DeviceName{NamedDevice::kybd, {}}.channel(); }
  bool hasHandle() const { return !isKeyboard(); }
};

namespace detail {
// The open files, by number; slot 0 stays empty.
extern std::array<std::unique_ptr<SourceFile>, lastFileNumber + 1> openFiles;
[[noreturn]] void raiseNoSuchFile();
}  // namespace detail

inline bool validFileNumber(int16_t fileNumber) {
  return fileNumber >= firstFileNumber && fileNumber <= lastFileNumber;
}
inline bool fileOpen(int16_t fileNumber) {
  return validFileNumber(fileNumber) && detail::openFiles[fileNumber] != nullptr;
}
/// The open file of a number; 52 "Bad file name or number" when there is none.
/// Found once a line: in the callers' own code.
inline SourceFile& fileNumbered(int16_t fileNumber) {
  if (!fileOpen(fileNumber)) detail::raiseNoSuchFile();
  return *detail::openFiles[fileNumber];
}
/// Enters a freshly opened file under its number, which is free.
void enterFile(std::unique_ptr<SourceFile> file);

/// The error of a refused read or close.
uint16_t transferError(const SourceFile& file);

/// What failed, for a source by its name as typed.
failure::Cause sourceCause(std::string_view typedName, bool device = false);

}  // namespace srcpage::input
