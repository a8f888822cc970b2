// The operating-system services srcpage stands on, as one interface.
//
// Everything above platform/ reaches the host only through this interface:
// the POSIX implementation (PosixPlatform) runs the program, the in-memory
// FakePlatform drives the unit tests. The services keep the shape of the DOS
// calls the program was written against: handles, one-byte writes, device
// information words, DOS error codes and critical-error reports.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Display.h"

namespace srcpage::platform {

using Handle = int;
inline constexpr Handle stdinHandle = 0;
inline constexpr Handle stdoutHandle = 1;

/// DOS error codes that callers tell apart; any other refusal carries its own.
namespace dosError {
inline constexpr uint16_t invalidFunction = 1;
inline constexpr uint16_t fileNotFound = 2;
inline constexpr uint16_t pathNotFound = 3;
inline constexpr uint16_t tooManyOpenFiles = 4;
inline constexpr uint16_t accessDenied = 5;
inline constexpr uint16_t invalidHandle = 6;
inline constexpr uint16_t invalidDrive = 15;
inline constexpr uint16_t sharingViolation = 32;
inline constexpr uint16_t lockViolation = 33;
}  // namespace dosError

/// Bits of the device information word (service 44h, subfunction 0).
namespace deviceBit {
inline constexpr uint16_t consoleInput = 0x0001;
inline constexpr uint16_t consoleOutput = 0x0002;
inline constexpr uint16_t raw = 0x0020;
inline constexpr uint16_t characterDevice = 0x0080;
}  // namespace deviceBit

/// Codes of a critical-error report (the low byte the callback receives).
namespace criticalCode {
inline constexpr uint8_t writeProtected = 0;
inline constexpr uint8_t unknownUnit = 1;
inline constexpr uint8_t notReady = 2;
inline constexpr uint8_t unknownMedium = 7;
inline constexpr uint8_t outOfPaper = 9;
inline constexpr uint8_t writeFault = 10;
inline constexpr uint8_t readFault = 11;
inline constexpr uint8_t generalFailure = 12;
}  // namespace criticalCode

/// A hardware fault, as the critical-error callback reports it. The call that
/// met it is abandoned.
struct CriticalError {
  bool diskError = false;        // the report's own disk/non-disk mark
  uint8_t code = 0;              // one of criticalCode
  uint16_t driverAttribute = 0;  // attribute word of the failing driver
};

/// The outcome of a service call: success, a refusal with its DOS error
/// code, or a critical error. The host's errno travels along so that a test
/// failure or a debugger shows what the host really said.
struct Status {
  enum class Kind : uint8_t { ok, refused, critical };
  Kind kind = Kind::ok;
  uint16_t dosError = 0;  // when refused
  CriticalError fault{};  // when critical
  int hostErrno = 0;

  static Status success() { return {}; }
  static Status refusal(uint16_t code, int hostErrno = 0) {
    return {Kind::refused, code, {}, hostErrno};
  }
  static Status criticalError(CriticalError f, int hostErrno = 0) {
    return {Kind::critical, 0, f, hostErrno};
  }
  bool ok() const { return kind == Kind::ok; }
  bool critical() const { return kind == Kind::critical; }
};

struct Version {
  uint8_t major = 0;
  uint8_t minor = 0;
};

struct Date {
  int year = 1980;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
};

struct TimeOfDay {
  int hour = 0;        // 0 to 23
  int minute = 0;      // 0 to 59
  int second = 0;      // 0 to 59
  int hundredths = 0;  // 0 to 99
};

enum class Access : uint8_t { read = 0, write = 1 };

/// The name under which the printer is opened, as on DOS.
inline constexpr std::string_view printerDeviceName = "LPT1";

/// The printer bytes that end a page and the listing. A printer that keeps
/// a buffer writes it out after each of them.
inline constexpr uint8_t printerPageEnd = 12;
inline constexpr uint8_t printerListingEnd = 18;
inline constexpr bool endsPrinterPage(uint8_t byte) {
  return byte == printerPageEnd || byte == printerListingEnd;
}

/// A block buffer for one handle, as an operating system keeps a file's
/// buffer. Its fields are atomic so that a signal handler may write it out.
struct WriteBuffer {
  std::atomic<Handle> handle{-1};
  uint8_t* bytes = nullptr;
  std::size_t capacity = 0;
  std::atomic<std::size_t> fill{0};
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Program segment prefix and environment.
  virtual Version version() = 0;
  /// The command tail as the operating system stored it (DOS: after the
  /// length byte, up to the carriage return).
  virtual std::string commandTail() = 0;
  virtual std::optional<std::string> environment(std::string_view name) = 0;

  // Break checking (service 33h). Saved and switched off for the run.
  virtual bool breakChecking() = 0;
  virtual void setBreakChecking(bool on) = 0;

  // Handles (services 3Dh, 3Fh, 40h, 3Eh, 44h).
  /// Opens an existing file or device by its full DOS path ("C:\DIR\F.TXT"),
  /// or the printer by printerDeviceName.
  virtual Status open(std::string_view path, Access access, Handle& handle) = 0;
  /// Opens an existing file for reading as open() does, by its full DOS path
  /// and by typedPath: the same path with the components the user typed as
  /// typed (case kept, not cut to 8.3). Among host names that match a
  /// component alike, the one whose bytes equal its typed form wins. With
  /// dosPath empty (a name only a host file can hold) typedPath alone is
  /// looked up, each component matched as a DOS one would be.
  virtual Status openSource(std::string_view dosPath, std::string_view typedPath,
                            Handle& handle) = 0;
  /// Opens serial port 1 or 2 for reading with the settings text that followed
  /// the device name's colon.
  virtual Status openSerial(int port, std::string_view settings, Handle& handle) = 0;
  /// Reads up to buffer.size() bytes; got is 0 at the end of the data.
  virtual Status read(Handle handle, std::span<uint8_t> buffer, std::size_t& got) = 0;
  /// Writes one byte. A byte for the buffered handle goes into its buffer
  /// without a further call, unless it fills the buffer or ends a page:
  /// every byte of a listing passes here.
  Status write(Handle handle, uint8_t byte) {
    if (handle == writeBuffer_.handle.load(std::memory_order_relaxed)) {
      std::size_t fill = writeBuffer_.fill.load(std::memory_order_relaxed);
      if (fill + 1 < writeBuffer_.capacity && !endsPrinterPage(byte)) {
        writeBuffer_.bytes[fill] = byte;
        std::atomic_signal_fence(std::memory_order_release);
        writeBuffer_.fill.store(fill + 1, std::memory_order_relaxed);
        return Status::success();
      }
    }
    return writeByte(handle, byte);
  }
  /// Writes the bytes in order, as write() of each one would. The buffered
  /// handle takes them without a further call while they fit. The bytes of
  /// a printer run hold no page end (12, 18): those come one by one through
  /// write(), which writes the printer file out at them.
  Status write(Handle handle, std::span<const uint8_t> bytes) {
    if (buffered(handle, bytes)) return Status::success();
    return writeBytes(handle, bytes);
  }
  /// The buffered handle's bytes, when its buffer takes them without a
  /// further call; false, and nothing written, otherwise.
  bool buffered(Handle handle, std::span<const uint8_t> bytes) {
    if (handle != writeBuffer_.handle.load(std::memory_order_relaxed)) return false;
    std::size_t fill = writeBuffer_.fill.load(std::memory_order_relaxed);
    if (bytes.size() >= writeBuffer_.capacity - fill) return false;
    std::memcpy(writeBuffer_.bytes + fill, bytes.data(), bytes.size());
    std::atomic_signal_fence(std::memory_order_release);
    writeBuffer_.fill.store(fill + bytes.size(), std::memory_order_relaxed);
    return true;
  }
  /// The same for two runs one after the other, taken whole or not at all.
  bool buffered(Handle handle, std::span<const uint8_t> first, std::span<const uint8_t> second) {
    if (handle != writeBuffer_.handle.load(std::memory_order_relaxed)) return false;
    std::size_t fill = writeBuffer_.fill.load(std::memory_order_relaxed);
    if (first.size() + second.size() >= writeBuffer_.capacity - fill) return false;
    std::memcpy(writeBuffer_.bytes + fill, first.data(), first.size());
    std::memcpy(writeBuffer_.bytes + fill + first.size(), second.data(), second.size());
    std::atomic_signal_fence(std::memory_order_release);
    writeBuffer_.fill.store(fill + first.size() + second.size(), std::memory_order_relaxed);
    return true;
  }
  /// write() of one byte, count times.
  Status writeRepeated(Handle handle, uint8_t byte, std::size_t count) {
    if (bufferedRepeated(handle, byte, count)) return Status::success();
    return writeRepeatedSlowly(handle, byte, count);
  }
  /// The same for writeRepeated().
  bool bufferedRepeated(Handle handle, uint8_t byte, std::size_t count) {
    if (handle != writeBuffer_.handle.load(std::memory_order_relaxed)) return false;
    std::size_t fill = writeBuffer_.fill.load(std::memory_order_relaxed);
    if (count >= writeBuffer_.capacity - fill) return false;
    uint8_t* at = writeBuffer_.bytes + fill;
    if (count >= 8 && count <= 16) {
      // A short run, as the column moves make it: two words that overlap.
      const uint64_t word = 0x0101010101010101 * byte;
      std::memcpy(at, &word, sizeof word);
      std::memcpy(at + count - sizeof word, &word, sizeof word);
    } else {
      std::memset(at, byte, count);
    }
    std::atomic_signal_fence(std::memory_order_release);
    writeBuffer_.fill.store(fill + count, std::memory_order_relaxed);
    return true;
  }
  virtual Status close(Handle handle) = 0;
  /// Writes out what the platform still holds for a handle (a file's
  /// buffer); close() does it too.
  virtual Status flush(Handle handle) = 0;
  virtual Status deviceInformation(Handle handle, uint16_t& word) = 0;
  /// Sets the device information word; with deviceBit::raw it switches a
  /// character device to raw mode.
  virtual Status setDeviceInformation(Handle handle, uint16_t word) = 0;
  /// Version 3 and later: whether the handle is a network (remote) device.
  virtual Status isRemote(Handle handle, bool& remote) = 0;
  /// The BIOS data area's first parallel port address is non-zero.
  virtual bool printerPortPresent() = 0;

  // Drives (services 19h and 47h).
  /// The current drive's letter, 'A' to 'Z'.
  virtual char currentDrive() = 0;
  /// The current directory of a drive, without drive and leading separator
  /// ("" at the root); refused when there is no such drive.
  virtual Status currentDirectory(char drive, std::string& directory) = 0;
  /// The same directory as the host spells it, where case tells names
  /// apart; by default as currentDirectory gives it.
  virtual Status spelledCurrentDirectory(char drive, std::string& directory) {
    return currentDirectory(drive, directory);
  }

  // Errors and buffers (services 59h and 0Dh).
  virtual uint16_t extendedError() = 0;
  virtual void diskReset() = 0;

  // Clock (services 2Ah and 2Ch).
  virtual Date date() = 0;
  virtual TimeOfDay time() = 0;

  // Console (services 06h and 0Ch with 07h).
  /// Writes one byte to standard output, unchanged, unbuffered, after what
  /// the display and standard output still hold.
  virtual void directConsoleOutput(uint8_t byte) = 0;
  /// Throws away every key already typed, then waits for one key and reads
  /// it without echo and without break checking.
  virtual uint8_t discardTypeAheadAndReadKey() = 0;
  /// A short idle wait of about the given length.
  virtual void pause(int milliseconds) = 0;

  /// The text display: its cells are the screen.
  virtual Display& display() = 0;

  // Traps (interrupt 0).
  /// Runs body. When the processor's divide-error trap fires inside it, the
  /// body is abandoned and the result is true.
  virtual bool runTrappingDivide(const std::function<void()>& body) = 0;

  /// Ends the process (service 4Ch). Buffers the platform keeps are written
  /// out and the terminal put back first.
  [[noreturn]] virtual void exitProcess(int code) = 0;

 protected:
  /// write() of every byte the buffer does not take, the byte that fills it included.
  virtual Status writeByte(Handle handle, uint8_t byte) = 0;
  /// write() of a run the buffer does not take whole: by default one write()
  /// per byte, up to the first that fails.
  virtual Status writeBytes(Handle handle, std::span<const uint8_t> bytes);

  /// The handle whose writes are block-buffered, if any: handle -1 is none.
  WriteBuffer writeBuffer_;

 private:
  Status writeRepeatedSlowly(Handle handle, uint8_t byte, std::size_t count);
};

namespace detail {
inline Platform* current = nullptr;
}

/// The platform the program runs on; set once at start or by a test.
inline Platform& os() { return *detail::current; }
inline void setPlatform(Platform& platform) { detail::current = &platform; }

}  // namespace srcpage::platform
