// An in-memory platform for the unit tests: files and directories keyed by
// their full DOS path, character devices, a printer that records every byte
// and can fail at byte N, standard output capture, keys, a settable clock,
// version and environment. Everything a test sets is a public member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Display.h"
#include "platform/Platform.h"

namespace srcpage::platform {

/// Thrown by FakePlatform::exitProcess so a test can see the exit code.
struct FakeExit {
  int code;
};

class FakePlatform : public Platform {
 public:
  struct Entry {
    // A FIFO reads as a file does, but is no regular file.
    enum class Kind { file, directory, device, fifo } kind = Kind::file;
    std::string bytes;                        // a file's contents, or what a device yields
    std::optional<Status> openRefusal;        // the open fails with this
    std::optional<Status> rawRefusal;         // a device refuses raw mode
    std::optional<std::size_t> failReadCall;  // the n-th read (0-based) fails ...
    Status readFault = Status::refusal(dosError::accessDenied);  // ... with this
    std::optional<Status> closeRefusal;
  };

  struct ReadCall {
    std::string path;
    std::size_t requested;
    std::size_t got;
  };

  FakePlatform();

  // Set-up helpers. Paths are full DOS paths: "C:\DIR\FILE.TXT"; the parent
  // directories are created as needed.
  Entry& addFile(const std::string& fullPath, std::string bytes);
  Entry& addDirectory(const std::string& fullPath);
  Entry& addDevice(const std::string& fullPath, std::string bytes = {});
  Entry& addFifo(const std::string& fullPath, std::string bytes);

  // --- what a test sets ---
  Version versionNumber{5, 0};
  std::string storedCommandTail;
  std::map<std::string, std::string, std::less<>> variables;
  bool breakFlag = true;
  char drive = 'C';
  std::map<char, std::string> currentDirectories{{'C', ""}};
  uint16_t extendedErrorCode = 0;
  Date today{1991, 7, 4};
  TimeOfDay now{14, 5, 9, 0};
  uint16_t standardInputInformation = deviceBit::characterDevice | deviceBit::consoleInput;
  uint16_t standardOutputInformation = deviceBit::characterDevice | deviceBit::consoleOutput;

  // Printer.
  std::optional<Status> printerOpenRefusal;
  bool printerIsCharacterDevice = true;
  bool printerRemote = false;
  bool portPresent = true;
  std::optional<std::size_t> printerFailAt;  // 0-based index of the byte whose write fails
  Status printerFault = Status::refusal(dosError::accessDenied);
  // When set, the printer stands for a file: its bytes go through the
  // platform's write buffer of this size, as every real run's printer file.
  std::optional<std::size_t> printerBufferSize;
  // With it, disk room is reserved for the printer file's stream up to this
  // position: a page end leaves the buffer's bytes held while the next block
  // written out lands in it, as a printer file with room writes only whole
  // blocks; past it every page end writes out.
  std::optional<std::uint64_t> printerRoom;
  // What printerAccount() tells, as a host would of the printer it tried.
  PrinterAccount printer;
  // The mark of the closing line's end fails with this, as a printer command
  // that fails at its end does.
  std::optional<Status> closingLineFault;

  // Serial ports 1 and 2: what they yield; a missing port cannot be opened.
  std::map<int, std::string> serialPorts;

  // flush() of standard output fails with this, when set.
  std::optional<Status> standardOutputFlushFault;

  // Keys typed before the wait (thrown away), and keys pressed during it.
  std::deque<uint8_t> typeAhead;
  std::deque<uint8_t> keys;
  // What reads of standard input deliver, in order.
  std::string standardInput;

  // A divide-error trap fires at this printer byte (0-based), when set.
  std::optional<std::size_t> divideTrapAtPrinterByte;

  MemoryDisplay screen{80, 25};

  // --- what a test reads back ---
  std::string printed;                     // every byte delivered to the printer
  std::vector<std::size_t> printerWrites;  // the bytes of each write to the printer
  int printerOpens = 0;
  int printerCloses = 0;
  std::string standardOutput;  // write() to handle 1 and direct console output, in order
  std::string standardError;   // writeStandardError(), in order
  std::vector<ReadCall> reads;
  std::vector<std::pair<std::string, std::string>> sourceOpens;  // DOS path, typed path
  std::vector<uint16_t> informationWords;  // every word setDeviceInformation received
  std::vector<std::string> serialOpens;    // "COM1:settings"
  int keyWaits = 0;
  int pausedMilliseconds = 0;
  int diskResets = 0;
  std::vector<Handle> flushes;           // every flush() asked for, in order
  std::map<std::string, Entry> entries;  // by full path, upper case

  /// Handles still open, for tests that check everything was closed.
  std::size_t openHandles() const { return handles_.size(); }

  // Platform.
  Version version() override { return versionNumber; }
  std::string commandTail() override { return storedCommandTail; }
  std::optional<std::string> environment(std::string_view name) override;
  bool breakChecking() override { return breakFlag; }
  void setBreakChecking(bool on) override { breakFlag = on; }
  Status open(std::string_view path, Access access, Handle& handle) override;
  /// The DOS path when there is one, else the typed path, as open() finds it.
  Status openSource(std::string_view dosPath, std::string_view typedPath, Handle& handle) override;
  Status openSerial(int port, std::string_view settings, Handle& handle) override;
  Status read(Handle handle, std::span<uint8_t> buffer, std::size_t& got) override;
  bool readsRegularFile(Handle handle) override;
  Status close(Handle handle) override;
  Status flush(Handle handle) override;
  Status markPrinter(Handle handle, PrinterMark mark) override;
  FastWrites& fastWrites() override { return fast_; }
  Status deviceInformation(Handle handle, uint16_t& word) override;
  Status setDeviceInformation(Handle handle, uint16_t word) override;
  Status isRemote(Handle handle, bool& remote) override;
  bool printerPortPresent() override { return portPresent; }
  PrinterAccount printerAccount() override { return printer; }
  bool isSourceFile(std::string_view dosPath, std::string_view typedPath) override;
  char currentDrive() override { return drive; }
  Status currentDirectory(char driveLetter, std::string& directory) override;
  uint16_t extendedError() override { return extendedErrorCode; }
  void diskReset() override { ++diskResets; }
  Date date() override { return today; }
  TimeOfDay time() override { return now; }
  void directConsoleOutput(uint8_t byte) override {
    screen.flush();
    standardOutput += static_cast<char>(byte);
  }
  uint8_t discardTypeAheadAndReadKey() override;
  void pause(int milliseconds) override { pausedMilliseconds += milliseconds; }
  void writeStandardError(std::string_view text) override { standardError += text; }
  Display& display() override { return screen; }
  void runTrappingDivide(const std::function<void()>& body, void (*trapped)()) override;
  [[noreturn]] void exitProcess(int code) override;

 protected:
  Status writeByte(Handle handle, uint8_t byte) override;

 private:
  Status deliverToPrinter(uint8_t byte);
  Status writeOutPrinter();

  struct OpenHandle {
    enum class Kind { entry, printer, serial } kind = Kind::entry;
    std::string path;
    std::size_t position = 0;
    std::size_t readCalls = 0;
    uint16_t information = 0;
    int port = 0;
  };
  Handle nextHandle_ = 5;
  std::map<Handle, OpenHandle> handles_;
  std::vector<uint8_t> printerBlock_;
  FastWrites fast_;
  WriteBuffer& writeBuffer_ = fast_.printer;
};

}  // namespace srcpage::platform
