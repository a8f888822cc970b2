// The operating-system services srcpage stands on, as one interface.
//
// Everything above platform/ reaches the host only through this interface:
// the POSIX implementation (PosixPlatform) runs the program, the in-memory
// FakePlatform drives the unit tests. The services keep the shape of the DOS
// calls the program was written against: handles, one-byte writes, device
// information words, DOS error codes and critical-error reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Display.h"
#include "platform/FastWrites.h"
#include "platform/PrinterAccount.h"
#include "platform/ServiceTypes.h"
#include "platform/Status.h"

namespace srcpage::platform {

class Platform {
 public:
  virtual ~Platform() = default;

  // Program segment prefix and environment.
  virtual Version version() = 0;
  /// The command tail as the operating system stored it (DOS: after the
  /// length byte, up to the carriage return).
  virtual std::string commandTail() = 0;
  virtual std::optional<std::string> environment(std::string_view name) = 0;
  /// Memory (service 48h): false when start-up found too little left to run
  /// and report a failure in.
  virtual bool roomToStart() { return true; }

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
  /// Opens the keyboard (standard input) for reading; it keeps no handle of
  /// its own.
  virtual Status openKeyboard() { return Status::success(); }
  /// Opens serial port 1 or 2 for reading with the settings text that followed
  /// the device name's colon.
  virtual Status openSerial(int port, std::string_view settings, Handle& handle) = 0;
  /// Reads up to buffer.size() bytes; got is 0 at the end of the data.
  virtual Status read(Handle handle, std::span<uint8_t> buffer, std::size_t& got) = 0;
  /// Whether the handle reads a regular file, whose reads of any size give
  /// as many bytes as it still holds: it may be read in large blocks.
  virtual bool readsRegularFile(Handle /*handle*/) { return false; }
  /// Writes one byte: every byte of a listing passes here or through the
  /// buffers of fastWrites().
  Status write(Handle handle, uint8_t byte) { return writeByte(handle, byte); }
  /// Writes the bytes in order, as write() of each one would.
  Status write(Handle handle, std::span<const uint8_t> bytes) { return writeBytes(handle, bytes); }
  /// write() of one byte, count times.
  Status writeRepeated(Handle handle, uint8_t byte, std::size_t count);
  /// The buffers the channels write into in place, and the printer stream's
  /// one position.
  virtual FastWrites& fastWrites() = 0;
  /// The printer channel's word on where its stream stands: a buffered
  /// printer is written out when a page has ended (unless
  /// FastWrites::pageEndIsQuiet says it need not be told), and from the
  /// closing line on every byte goes at once, so that a fault shows at the
  /// byte that met it. Nothing happens for a handle that is not buffered.
  virtual Status markPrinter(Handle handle, PrinterMark mark) = 0;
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
  /// What the host knows of the printer: the path or command it tried, and
  /// how a command ended. Nothing on a platform that has no more to say.
  virtual PrinterAccount printerAccount() { return {}; }
  /// Whether a source name (as openSource takes it) finds a file, without
  /// opening it; a platform that cannot tell says no.
  virtual bool isSourceFile(std::string_view /*dosPath*/, std::string_view /*typedPath*/) {
    return false;
  }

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
  /// Writes text on the host's standard error, unbuffered; never on the
  /// screen's cells nor on standard output. Nowhere, by default.
  virtual void writeStandardError(std::string_view /*text*/) {}

  /// The text display: its cells are the screen.
  virtual Display& display() = 0;

  // Traps (interrupt 0).
  /// Runs body. When the processor's divide-error trap fires inside it, the
  /// body is abandoned and trapped() runs in its place; it must end the
  /// process.
  virtual void runTrappingDivide(const std::function<void()>& body, void (*trapped)()) = 0;

  /// Ends the process (service 4Ch). Buffers the platform keeps are written
  /// out and the terminal put back first.
  [[noreturn]] virtual void exitProcess(int code) = 0;

 protected:
  /// write() of one byte; a buffered handle's goes into its buffer.
  virtual Status writeByte(Handle handle, uint8_t byte) = 0;
  /// write() of a run: by default one writeByte() per byte, up to the first
  /// that fails.
  virtual Status writeBytes(Handle handle, std::span<const uint8_t> bytes);
};

namespace detail {
inline Platform* current = nullptr;
}

/// The platform the program runs on; set once at start or by a test.
inline Platform& os() { return *detail::current; }
inline void setPlatform(Platform& platform) { detail::current = &platform; }

}  // namespace srcpage::platform
