// The platform the program runs on: the DOS services on Linux.
//
// Drive C: is the host's root; paths are found by platform::findHostPath. The
// printer "LPT1" is the host path in SRCPAGE_LPT1, else the default path
// (/dev/lp0), which is only ever opened as an existing character device. A
// regular file standing for the printer is never the file being read: an
// existing one keeps its bytes until a source is known to be another file. Host
// errors become DOS refusals and critical reports through platform::failure.
// Only one PosixPlatform may exist at a time: it owns the process's signal
// handlers (PosixSignals.h: every ending signal writes out and puts the
// terminal back first, a stop and a continue hand the terminal over and take
// it again) and puts the previous dispositions back when it goes.
//
// Its services are defined by concept, each in a file of its own beside this
// one: PosixSourceFiles, PosixPrinterFile, PosixPrinterDevice, PosixWriteOut,
// PosixSerialPort, PosixCurrentDirectory, PosixClock and PosixConsole; what the signals'
// handlers put right is in EndOfRun. PosixPlatform.cpp keeps the handle table
// and the wiring.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/Platform.h"
#include "posix/FullWrite.h"
#include "posix/HostErrors.h"
#include "posix/PosixSignals.h"
#include "posix/PrinterCommand.h"
#include "posix/PrinterRoom.h"
#include "posix/ScreenPace.h"

namespace srcpage::posix {

class PosixPlatform final : public platform::Platform {
 public:
  /// The size of the block buffer kept for a regular file standing for the
  /// printer.
  static constexpr std::size_t printerBufferSize = 128 * 1024;
  static constexpr std::size_t standardOutputBufferSize = 4096;

  /// The printer when SRCPAGE_LPT1 is unset: the first parallel port.
  static constexpr const char* defaultPrinterPath = "/dev/lp0";

  /// defaultPrinter stands for defaultPrinterPath, so that a test can point
  /// it at a path of its own.
  PosixPlatform(int argc, char** argv, std::string defaultPrinter = defaultPrinterPath);
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  platform::Version version() override { return {5, 0}; }
  std::string commandTail() override;
  std::optional<std::string> environment(std::string_view name) override;
  bool roomToStart() override { return roomToStart_; }
  bool breakChecking() override { return breakChecking_; }
  void setBreakChecking(bool on) override { breakChecking_ = on; }
  platform::Status open(std::string_view path, platform::Access access,
                        platform::Handle& handle) override;
  platform::Status openSource(std::string_view dosPath, std::string_view typedPath,
                              platform::Handle& handle) override;
  platform::Status openKeyboard() override;
  platform::Status openSerial(int port, std::string_view settings,
                              platform::Handle& handle) override;
  platform::Status read(platform::Handle handle, std::span<uint8_t> buffer,
                        std::size_t& got) override;
  platform::Status close(platform::Handle handle) override;
  platform::Status flush(platform::Handle handle) override;
  platform::Status markPrinter(platform::Handle handle, platform::PrinterMark mark) override;
  platform::FastWrites& fastWrites() override { return fast_; }
  platform::Status deviceInformation(platform::Handle handle, uint16_t& word) override;
  platform::Status setDeviceInformation(platform::Handle handle, uint16_t word) override;
  platform::Status isRemote(platform::Handle handle, bool& remote) override;
  bool printerPortPresent() override { return true; }
  platform::PrinterAccount printerAccount() override;
  bool readsRegularFile(platform::Handle handle) override;
  bool isSourceFile(std::string_view dosPath, std::string_view typedPath) override;
  char currentDrive() override { return 'C'; }
  platform::Status currentDirectory(char drive, std::string& directory) override;
  platform::Status spelledCurrentDirectory(char drive, std::string& directory) override;
  uint16_t extendedError() override { return extendedError_; }
  void diskReset() override {}
  platform::Date date() override;
  platform::TimeOfDay time() override;
  void directConsoleOutput(uint8_t byte) override;
  uint8_t discardTypeAheadAndReadKey() override;
  void pause(int milliseconds) override;
  void writeStandardError(std::string_view text) override;
  platform::Display& display() override;
  void runTrappingDivide(const std::function<void()>& body, void (*trapped)()) override;
  [[noreturn]] void exitProcess(int code) override;

 protected:
  platform::Status writeByte(platform::Handle handle, uint8_t byte) override;
  platform::Status writeBytes(platform::Handle handle, std::span<const uint8_t> bytes) override;

 private:
  struct HandleState {
    enum class Kind : uint8_t { file, printer, serial } kind = Kind::file;
    bool owned = true;  // opened here, not inherited (standard input and output)
    bool characterDevice = false;
    bool regularFile = false;  // a source read in large blocks
    bool bufferedPrinter = false;
    bool command = false;    // the input of printerCommand_, which closes it
    bool pollFirst = false;  // a printer that stays blocking: its writes tried by a poll
    uint16_t rawBit = 0;
    int terminalSlot = -1;  // settings to put back, while raw
  };

  // A regular file standing for the printer. An existing one is held, not
  // yet truncated, until a file opened for reading is known to be another;
  // one that is the file being read is released: nothing more reaches it.
  struct PrinterFile {
    platform::Handle fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    bool held = false;
    bool truncate = false;  // not for a descriptor handed to us
    bool released = false;
    bool created = false;  // by this open, so no file to read before the run
  };

  // The printer's file (PosixPrinterFile.cpp).
  platform::Status openPrinter(platform::Handle& handle);
  platform::Status startPrinterCommand(const std::string& command, platform::Handle& handle);
  /// The printer's buffer written out: into the command, a FIFO or a
  /// device, or as a file's.
  int writeOutPrinter();
  /// The printer's write-out while its stream goes on (PosixWriteOut.cpp):
  /// writeOutPrinter(), then the room of the next block made sure of from
  /// the stream's position, which also tells how far page ends may hold.
  /// The close and a command's finish need no room and call
  /// writeOutPrinter() alone.
  int writeOutPrinterStream();
  /// Whether a page end may leave the printer file's bytes held: the next
  /// block lands in reserved room. Sets FastWrites::pageEndsHeldBelow from it.
  bool pageEndMayHold();
  bool isPrinterCommand(platform::Handle handle) const {
    return printerCommand_ && printerCommand_->input() == handle && handle >= 0;
  }
  platform::Status finishPrinterCommand();
  platform::Status writeToPrinterCommand(std::span<const uint8_t> bytes);
  /// At a page end: a command that no longer reads is a fault on this page.
  platform::Status checkPrinterCommand();
  // A FIFO or device printer (PosixPrinterDevice.cpp): its writes, tried
  // first, the screen made current before one waits.
  PrinterWait printerWait(bool pollFirst);
  /// The buffer's block written to the FIFO or device; what it took, also
  /// before a fault, advances the stream's position written out.
  int writeOutPrinterDevice();
  /// Bytes no buffer holds for it (the closing line's), one write each.
  platform::Status writeToPrinterDevice(platform::Handle handle, std::span<const uint8_t> bytes);
  /// Opens a FIFO for writing; when nobody reads it yet, waits for its reader.
  int openFifo(const std::string& path, int flags);
  platform::Status openPrinterPath(const std::string& path, bool configured, int& fd,
                                   bool& created);
  void bufferPrinter(platform::Handle fd);
  void notePrinterFile(int fd, const struct stat& info, bool created);
  platform::Status commitPrinterFile();
  platform::Status preparePrinterWriteOut();
  bool isPrinterFile(const struct stat& info) const;
  platform::Status printerFileAsSource();
  platform::Status refuseReadingPrinter();
  platform::Status readingOtherThanPrinter(platform::Handle handle);
  platform::Status closePrinter(platform::Handle handle, HandleState& state);
  // The source files (PosixSourceFiles.cpp).
  platform::Status openFound(const std::string& hostPath, platform::Handle& handle);
  // The write-outs (PosixWriteOut.cpp).
  void bufferStandardOutput();  // when it is redirected
  /// What the screen's pace holds, written now: before anything that may
  /// wait or end.
  void writeHeldScreen();
  /// Whether standard output's buffer took the bytes without more ado: no
  /// error to report first, and no line end that a pipe's reader waits for.
  bool standardOutputTakes(platform::Handle handle, std::span<const uint8_t> bytes);
  /// writeBytes() of the bytes standard output's buffer did not take at once.
  platform::Status writeBytesOnward(platform::Handle handle, std::span<const uint8_t> bytes);
  /// writeHeldScreen() once the pace's interval has passed: at the places the
  /// run passes often (page marks, printer write-outs, reads), so that nothing
  /// held waits much longer than the interval.
  void writeHeldScreenWhenDue() {
    if (pace_.due()) writeHeldScreen();
  }
  // The handle table.
  platform::Status failed(platform::Status status);
  HandleState* find(platform::Handle handle);

  std::string defaultPrinter_;
  // The command line, joined when asked for: the constructor allocates
  // nothing, so that a lack of memory is met where it is reported.
  int argc_ = 0;
  char** argv_ = nullptr;
  bool roomToStart_ = true;
  PrinterFile printerFile_;
  platform::PrinterAccount printerAccount_;
  std::unique_ptr<PrinterCommand> printerCommand_;
  bool printerCommandWriteFault_ = false;
  bool breakChecking_ = false;
  uint16_t extendedError_ = 0;
  std::map<platform::Handle, HandleState> handles_;
  std::unique_ptr<uint8_t[]> printerBuffer_;
  // The buffers of the fast ways; the printer's one by its own name too.
  platform::FastWrites fast_;
  platform::WriteBuffer& writeBuffer_ = fast_.printer;
  PrinterRoom printerRoom_;  // of the buffered printer file
  platform::WriteBuffer standardOutputBuffer_;
  bool standardOutputByLine_ = false;  // not a file: written out at each line end
  Medium standardOutputMedium() const {
    return standardOutputByLine_ ? Medium::device : Medium::disk;
  }
  uint8_t standardOutputBytes_[standardOutputBufferSize]{};
  int standardOutputError_ = 0;  // of a held write-out, for the next write to report
  ScreenPace pace_;
  std::unique_ptr<platform::Display> display_;
  std::time_t dateSecond_ = -1;  // the date_ below is of this second
  platform::Date date_;
  std::optional<SignalHandlers> signals_;
};

/// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, so that
/// no file the program opens later takes a standard handle's place. The
/// first thing the program does.
void openClosedStandardHandles();

}  // namespace srcpage::posix
