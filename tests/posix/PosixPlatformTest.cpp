/*
 * Runs PosixPlatform against the real host: scratch files, /dev/null, signals and pipes, with DOS
 * paths made from host paths. Tests that would end the process or replace its standard input do so
 * in a forked child, whose exit status or ending signal carries the result back. Signal handlers
 * belong to the whole process, so platforms are built locally and must put the old handlers back
 * when they go. The last tests need no platform: they check the tables that turn errno values into
 * DOS reports and the parsing of serial port settings.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "posix/HostErrors.h"
#include "posix/HostPath.h"
#include "posix/PosixPlatform.h"
#include "posix/PosixSerial.h"
#include "support/Scratch.h"
#include "support/TrapFires.h"

namespace srcpage::posix {
namespace {

using namespace platform;
using testsupport::trapFires;

// The strings and the pointer array are static so that they outlive this call. The next call
// overwrites both, so a test should not count on an earlier platform's arguments after making
// another.
PosixPlatform makePlatform(std::vector<std::string> arguments = {}) {
  static std::vector<std::string> kept;
  kept = std::move(arguments);
  kept.insert(kept.begin(), "srcpage");
  static std::vector<char*> argv;
  argv.clear();
  // The pointers are taken only after the insert above, which moves the strings and would leave
  // earlier pointers dangling.
  for (std::string& argument : kept) argv.push_back(argument.data());
  return PosixPlatform(static_cast<int>(argv.size()), argv.data());
}

// For example /tmp/x-1.d becomes C:\TMP\X-1.D. The case is lost on the way, so opening such a path
// also exercises the search for the host's own spelling.
std::string dosPathOf(const std::filesystem::path& hostPath) {
  return "C:\\" + dosDirectory(hostPath.string());
}

class PosixPlatformTest : public ::testing::Test {
 protected:
  testsupport::ScratchDirectory scratch_{"srcpage-posix"};
};

TEST(PosixPlatformBasics, CommandTailJoinsTheArgumentsBehindOneBlank) {
  // arguments, command tail
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{}, ""},
      {{"main.c"}, " main.c"},
      {{"a", "b c", ""}, " a b c "},
  };
  // The blank stands before each argument, so no arguments give an empty tail, and an empty last
  // argument still leaves its blank at the end. Blanks inside an argument are not quoted.
  for (const auto& [arguments, tail] : cases) {
    SCOPED_TRACE(tail);
    EXPECT_EQ(makePlatform(arguments).commandTail(), tail);
  }
}

TEST(PosixPlatformBasics, OnlyDriveCExists) {
  PosixPlatform os = makePlatform();
  EXPECT_EQ(os.currentDrive(), 'C');
  std::string directory;
  ASSERT_TRUE(os.currentDirectory('C', directory).ok());
  // The directory comes without drive letter or leading backslash, in the form dosDirectory gives.
  EXPECT_EQ(directory, dosDirectory(std::filesystem::current_path().string()));
  Status other = os.currentDirectory('D', directory);
  EXPECT_EQ(other.kind, Status::Kind::refused);
  EXPECT_EQ(other.dosError, dosError::invalidDrive);
  Handle handle = -1;
  EXPECT_EQ(os.open("D:\\X.TXT", Access::read, handle).dosError, dosError::invalidDrive);
}

TEST_F(PosixPlatformTest, OpenRefusesLikeDosAndLeavesTheExtendedError) {
  std::filesystem::create_directory(scratch_.file("Src"));
  testsupport::writeFile(scratch_.path() / "Src" / "Main.c", "x");
  // host path below the root, refusal (0: opens)
  const std::pair<const char*, uint16_t> cases[] = {
      {"Src/Main.c", 0},
      {"Nodir/Main.c", dosError::pathNotFound},
      {"Src/Nofile.c", dosError::fileNotFound},
      {"Src", dosError::accessDenied},
  };
  PosixPlatform os = makePlatform();
  for (auto [path, refusal] : cases) {
    SCOPED_TRACE(path);
    Handle handle = -1;
    Status status = os.open(dosPathOf(scratch_.file(path)), Access::read, handle);
    if (refusal == 0) {
      ASSERT_TRUE(status.ok());
      EXPECT_TRUE(os.close(handle).ok());
    } else {
      EXPECT_EQ(status.kind, Status::Kind::refused);
      EXPECT_EQ(status.dosError, refusal);
      // The platform must remember the refusal, as a DOS program may ask for the extended error in
      // a separate call after the failed one.
      EXPECT_EQ(os.extendedError(), refusal);
    }
  }
}

TEST_F(PosixPlatformTest, ReadsAFileOneHostReadPerCall) {
  std::string bytes;
  // The 1300 values run through every byte value, since 7 and 256 share no factor. Carriage
  // returns, zeros and an end-of-file mark (0x1A) are among them, so any text translation would
  // show.
  for (int i = 0; i < 1300; ++i) bytes += static_cast<char>(i * 7);
  testsupport::writeFile(scratch_.file("data.bin"), bytes);

  PosixPlatform os = makePlatform();
  Handle handle = -1;
  ASSERT_TRUE(os.open(dosPathOf(scratch_.file("data.bin")), Access::read, handle).ok());
  // Starts with all bits set, so the device bit can be clear below only if the call really stored
  // its answer.
  uint16_t information = 0xFFFF;
  ASSERT_TRUE(os.deviceInformation(handle, information).ok());
  EXPECT_EQ(information & deviceBit::characterDevice, 0);

  std::string read;
  std::vector<std::size_t> blocks;
  uint8_t buffer[512];
  for (;;) {
    std::size_t got = 0;
    ASSERT_TRUE(os.read(handle, buffer, got).ok());
    blocks.push_back(got);
    if (got == 0) break;
    read.append(reinterpret_cast<char*>(buffer), got);
  }
  // 512 + 512 + 276 = 1300. The short read comes only at the end of the file, and end of file
  // itself is a successful read of 0 bytes.
  EXPECT_EQ(blocks, (std::vector<std::size_t>{512, 512, 276, 0}));
  EXPECT_EQ(read, bytes);
  EXPECT_TRUE(os.close(handle).ok());
}

TEST(PosixPlatformBasics, DevNullIsACharacterDeviceThatTakesRawMode) {
  PosixPlatform os = makePlatform();
  Handle handle = -1;
  // The upper-case path reaches the host's /dev/null through the same name search as any file.
  ASSERT_TRUE(os.open("C:\\DEV\\NULL", Access::read, handle).ok());
  uint16_t information = 0;
  ASSERT_TRUE(os.deviceInformation(handle, information).ok());
  EXPECT_EQ(information, deviceBit::characterDevice);
  ASSERT_TRUE(os.setDeviceInformation(handle, information | deviceBit::raw).ok());
  ASSERT_TRUE(os.deviceInformation(handle, information).ok());
  EXPECT_EQ(information, deviceBit::characterDevice | deviceBit::raw);
  uint8_t buffer[1];
  // A value no one-byte read can give, so the 0 below must come from the call.
  std::size_t got = 99;
  ASSERT_TRUE(os.read(handle, buffer, got).ok());
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(os.close(handle).ok());
}

TEST(PosixPlatformBasics, DivideTrapAbandonsTheBodyAtItsNextServiceCall) {
  PosixPlatform os = makePlatform();
  bool before = false;
  bool after = false;
  EXPECT_TRUE(trapFires(os, [&] {
    // A raised signal, unlike a processor fault, lets the body go on after the handler returns.
    // The trap is therefore only noted here and takes effect when the body next calls the
    // platform.
    raise(SIGFPE);
    before = true;
    Handle handle = -1;
    (void)os.open("C:\\DEV\\NULL", Access::read, handle);
    after = true;
  }));
  EXPECT_TRUE(before);
  EXPECT_FALSE(after);
  // One that comes after the last call still counts.
  EXPECT_TRUE(trapFires(os, [] { raise(SIGFPE); }));

  // A trap noted in an earlier run must not be counted against this one.
  EXPECT_FALSE(trapFires(os, [] {}));
  // An exception has to pass through to the caller and still disarm the trap on its way; the run
  // after it checks that.
  EXPECT_THROW(trapFires(os, [] { throw std::runtime_error("raised"); }), std::runtime_error);
  EXPECT_FALSE(trapFires(os, [] {})) << "a trap outlived its body";
}

#if defined(__x86_64__)
// The processor's own trap, from a real divide instruction by zero: the body
// goes no further, and what ends the run runs in its normal context (signals
// not blocked, the trap disarmed, any later signal its own), on a stack
// aligned for calls.
TEST(PosixPlatformBasics, DivideTrapEndsTheRunFromAProcessorDivideFault) {
  // The run is meant to die of SIGFPE, so it happens in a child. Each wrong way out has its own
  // exit code: 41 when the body goes on past the divide, 42 for blocked signals, 43 for a
  // misaligned stack, 44 when the raise returns and 45 when the whole call returns.
  const pid_t child = fork();
  if (child == 0) {
    // The expected death by SIGFPE would otherwise be allowed to leave a core file.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    PosixPlatform os = makePlatform();
    os.runTrappingDivide(
        [] {
          asm volatile("xor %%ecx, %%ecx\n\tmov $1, %%eax\n\tcltd\n\tidiv %%ecx" ::
                           : "eax", "ecx", "edx", "cc");
          _exit(41);
        },
        [] {
          sigset_t blocked;
          sigprocmask(SIG_BLOCK, nullptr, &blocked);
          // While a handler runs, its own signal is normally blocked. Leaving the handler without
          // restoring the mask would keep SIGFPE blocked, and the raise below would not end the
          // process.
          if (sigismember(&blocked, SIGTERM) == 1 || sigismember(&blocked, SIGFPE) == 1) _exit(42);
          // Aligned as after a call: a vector store to the stack would fault.
          alignas(16) volatile double aligned[2] = {1.0, 2.0};
          if (reinterpret_cast<uintptr_t>(&aligned[0]) % 16 != 0) _exit(43);
          raise(SIGFPE);  // no trap armed any more: an ending signal like any other
          _exit(44);
        });
    _exit(45);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGFPE);
}
#endif

TEST(PosixPlatformBasics, SignalHandlersLiveExactlyAsLongAsThePlatform) {
  auto handlerOf = [](int signal) {
    // With no new action given, sigaction only reports the current one.
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    return now.sa_handler;
  };
  const int signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGFPE,
                         SIGTSTP, SIGCONT, SIGPIPE, SIGXFSZ};
  std::vector<void (*)(int)> before;
  // Recorded before the platform exists, since the test runner may have started with handlers or
  // ignored signals of its own; the end state is compared with these, not with the defaults.
  for (int signal : signals) before.push_back(handlerOf(signal));
  {
    PosixPlatform os = makePlatform();
    EXPECT_EQ(handlerOf(SIGPIPE), SIG_IGN);
    EXPECT_EQ(handlerOf(SIGXFSZ), SIG_IGN);
    for (int signal : {SIGTERM, SIGQUIT, SIGFPE, SIGTSTP, SIGCONT}) {
      EXPECT_NE(handlerOf(signal), SIG_DFL) << signal;
    }
  }
  // The platform has been destroyed at the end of the block above, so its destructor must have
  // restored every entry by now.
  for (std::size_t i = 0; i < std::size(signals); ++i) {
    SCOPED_TRACE(signals[i]);
    EXPECT_EQ(handlerOf(signals[i]), before[i]);
  }
}

// Runs the key read in a child whose standard input is a pipe holding input.
int keyReadFromPipe(const std::string& input) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  // All the input is written before anyone reads, so it must fit into the pipe's buffer.
  if (write(pipeEnds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    return -1;
  // Closed before the fork, so that no process holds a write end: once the input is used up, the
  // child meets end of file instead of waiting for ever.
  close(pipeEnds[1]);
  pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[0], STDIN_FILENO);
    PosixPlatform os = makePlatform();
    // The key travels as the exit status, which holds 0 to 255. _exit skips the exit handlers and
    // stream flushing that the child inherited from the test process.
    _exit(os.discardTypeAheadAndReadKey());
  }
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PosixPlatformBasics, KeyReadWithoutATerminalTakesOneByte) {
  // On a pipe nothing is thrown away as type-ahead: the first byte is the key. End of file gives
  // 0.
  EXPECT_EQ(keyReadFromPipe("xy"), 'x');
  EXPECT_EQ(keyReadFromPipe(""), 0);
}

TEST(PosixHostErrors, EachErrnoHasItsReport) {
  // service, errno, medium, refused (else critical), code, disk mark
  struct Case {
    Service service;
    int hostErrno;
    Medium medium;
    bool refused;
    uint8_t code;
    bool disk;
  };
  using enum Service;
  using enum Medium;
  // The same errno can give different reports. EIO on a file is a read fault, with the disk mark
  // set only for a disk; on a write it is a write fault. ENOSPC is a general failure on a disk but
  // means out of paper to a device.
  const Case cases[] = {
      {file, ENOENT, disk, true, dosError::fileNotFound, false},
      {file, ENOTDIR, disk, true, dosError::pathNotFound, false},
      {file, EACCES, disk, true, dosError::accessDenied, false},
      {file, EMFILE, disk, true, dosError::tooManyOpenFiles, false},
      {file, EBADF, device, true, dosError::invalidHandle, false},
      {file, ENOMEDIUM, disk, false, criticalCode::notReady, true},
      {file, EMEDIUMTYPE, disk, false, criticalCode::unknownMedium, true},
      {file, EIO, disk, false, criticalCode::readFault, true},
      {file, EIO, device, false, criticalCode::readFault, false},
      {file, ENOSPC, disk, false, criticalCode::generalFailure, true},
      {write, ENOSPC, device, false, criticalCode::outOfPaper, false},
      {write, EIO, device, false, criticalCode::writeFault, false},
      {write, EPIPE, device, false, criticalCode::writeFault, false},
      {write, EAGAIN, device, false, criticalCode::notReady, false},
      {write, EBUSY, device, false, criticalCode::notReady, false},
      {write, ETIMEDOUT, device, false, criticalCode::notReady, false},
      {write, EROFS, device, false, criticalCode::writeProtected, false},
      {write, ENODEV, device, false, criticalCode::unknownUnit, false},
      {write, ENXIO, device, false, criticalCode::unknownUnit, false},
      {write, EFBIG, device, false, criticalCode::generalFailure, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.service == file ? "file " : "write ") + std::strerror(c.hostErrno));
    Status status = failure(c.service, c.hostErrno, c.medium);
    EXPECT_EQ(status.hostErrno, c.hostErrno);
    if (c.refused) {
      EXPECT_EQ(status.kind, Status::Kind::refused);
      EXPECT_EQ(status.dosError, c.code);
      EXPECT_EQ(extendedErrorOf(status), c.code);
    } else {
      ASSERT_EQ(status.kind, Status::Kind::critical);
      EXPECT_EQ(status.fault.code, c.code);
      EXPECT_EQ(status.fault.diskError, c.disk);
      // A device driver's attribute has bit 15 set; bit 7 stays clear.
      EXPECT_EQ(status.fault.driverAttribute, c.disk ? 0 : characterDriverAttribute);
      // DOS numbers the critical errors from 19 in its extended error codes, so a critical code of
      // 2 is reported as 21. Refusals keep their code unchanged.
      EXPECT_EQ(extendedErrorOf(status), 19 + c.code);
    }
  }
  // EIO is a critical error in the table above, but refusalFor must turn it into a refusal and
  // still keep the host's errno.
  Status open = refusalFor(EIO);
  EXPECT_EQ(open.kind, Status::Kind::refused);
  EXPECT_EQ(open.hostErrno, EIO);
  EXPECT_EQ(refusalFor(ENOENT).dosError, dosError::fileNotFound);
}

TEST(PosixSerialSettings, GivenFieldsAreTakenAndBadOnesRefused) {
  struct Case {
    const char* text;
    bool accepted;
    // An empty optional stands for a field the text leaves out: ",,7" sets the data bits alone,
    // and the empty text is accepted and sets nothing.
    std::optional<speed_t> speed;
    std::optional<char> parity;
    std::optional<int> dataBits;
    std::optional<int> stopBits;
  };
  const Case cases[] = {
      {"9600,N,8,1", true, B9600, 'N', 8, 1},
      {"1200,e,7,2,RS,CS", true, B1200, 'E', 7, 2},
      {"", true, {}, {}, {}, {}},
      {",,7", true, {}, {}, 7, {}},
      {"9601,N,8,1", false, {}, {}, {}, {}},
      {"9600,X", false, {}, {}, {}, {}},
      {"9600,N,9", false, {}, {}, {}, {}},
      {"9600,N,8,3", false, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SerialSettings settings;
    ASSERT_EQ(parseSerialSettings(c.text, settings), c.accepted);
    // What a refused text leaves in the settings is not compared.
    if (!c.accepted) continue;
    EXPECT_EQ(settings.speed, c.speed);
    EXPECT_EQ(settings.parity, c.parity);
    EXPECT_EQ(settings.dataBits, c.dataBits);
    EXPECT_EQ(settings.stopBits, c.stopBits);
  }

  termios port{};
  // Starting from CS8 shows that the old size is cleared first. On Linux the bits of CS7 are
  // contained in those of CS8, so merely adding CS7 would leave eight data bits.
  port.c_cflag = CS8;
  SerialSettings settings;
  ASSERT_TRUE(parseSerialSettings("2400,O,7,2", settings));
  applySerialSettings(settings, port);
  EXPECT_EQ(cfgetospeed(&port), B2400);
  // Odd parity needs both PARENB and PARODD, and two stop bits are the one flag CSTOPB.
  EXPECT_EQ(port.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), CS7 | PARENB | PARODD | CSTOPB);
}

}  // namespace
}  // namespace srcpage::posix
