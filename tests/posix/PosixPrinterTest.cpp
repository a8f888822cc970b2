#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "posix/PosixPlatform.h"
#include "support/Scratch.h"

namespace srcpage::posix {
namespace {

using namespace platform;

using testsupport::readFile;

// A scratch directory and SRCPAGE_LPT1 pointed into it; both put back after.
class PosixPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = std::getenv("SRCPAGE_LPT1")) saved_ = value;
  }
  void TearDown() override {
    if (saved_) {
      setenv("SRCPAGE_LPT1", saved_->c_str(), 1);
    } else {
      unsetenv("SRCPAGE_LPT1");
    }
  }
  static void usePrinter(const std::string& path) { setenv("SRCPAGE_LPT1", path.c_str(), 1); }
  static Status openPrinter(PosixPlatform& os, Handle& handle) {
    return os.open(printerDeviceName, Access::write, handle);
  }

  testsupport::ScratchDirectory scratch_{"srcpage-printer"};
  std::optional<std::string> saved_;
  char name_[8] = "srcpage";
  char* argv_[1] = {name_};
};

// A FIFO's or a pipe's reader gets a page at its end, a block once it is
// full, and from the closing line on each byte as soon as its write returns.
TEST_F(PosixPrinterTest, AStreamGetsItsPagesWholeAndTheClosingLineByteByByte) {
  const std::filesystem::path fifo = scratch_.file("spooler");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int fifoReader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // printer path, the read end of its stream
  const std::pair<std::string, int> streams[] = {
      {fifo.string(), fifoReader},
      {"/dev/fd/" + std::to_string(pipeEnds[1]), pipeEnds[0]},
  };
  const std::string page = "\x1b:\r\nline\x0c";
  const std::string block(PosixPlatform::printerBufferSize, 'b');
  // bytes written, the mark after them, what the reader then gets
  struct Step {
    std::string bytes;
    std::optional<PrinterMark> mark;
    std::string delivered;
  };
  const Step steps[] = {
      {page, std::nullopt, ""},
      {"", PrinterMark::pageEnded, page},
      {"\r\n" + block, std::nullopt, "\r\n" + block.substr(2)},
      {"next", PrinterMark::pageEnded, "bbnext"},
      {"", PrinterMark::closingLineBegins, ""},
      {"\x12", std::nullopt, "\x12"},
      {"\r", std::nullopt, "\r"},
      {"\n", std::nullopt, "\n"},
  };
  for (const auto& [path, reader] : streams) {
    SCOPED_TRACE(path);
    // Room for a whole block, so that its write-out is one write.
    ASSERT_GE(fcntl(reader, F_SETPIPE_SZ, 2 * PosixPlatform::printerBufferSize), 0);
    usePrinter(path);
    PosixPlatform os(1, argv_);
    Handle printer = -1;
    ASSERT_TRUE(openPrinter(os, printer).ok());
    uint16_t information = 0;
    ASSERT_TRUE(os.deviceInformation(printer, information).ok());
    EXPECT_NE(information & deviceBit::characterDevice, 0);
    uint64_t sent = 0;
    for (const Step& step : steps) {
      SCOPED_TRACE(testing::PrintToString(step.bytes.substr(0, 16)));
      ASSERT_TRUE(os.write(printer,
                           {reinterpret_cast<const uint8_t*>(step.bytes.data()), step.bytes.size()})
                      .ok());
      sent += step.bytes.size();
      if (step.mark) {
        ASSERT_TRUE(os.markPrinter(printer, *step.mark).ok());
      }
      int waiting = 0;
      ASSERT_EQ(ioctl(reader, FIONREAD, &waiting), 0);
      ASSERT_EQ(static_cast<std::size_t>(waiting), step.delivered.size());
      std::string delivered(step.delivered.size(), '\0');
      if (waiting > 0) {
        ASSERT_EQ(::read(reader, delivered.data(), delivered.size()), waiting);
      }
      EXPECT_EQ(delivered, step.delivered);
      // The stream's one position: what went out and what is held.
      EXPECT_EQ(os.fastWrites().printer.position(), sent);
    }
    EXPECT_TRUE(os.close(printer).ok());
  }
  for (int fd : {fifoReader, pipeEnds[0], pipeEnds[1]}) ::close(fd);
}

// A block's fault stands at the first byte the device or FIFO did not
// take: the set-up line's first of a device that takes none, the byte past
// what a FIFO took before its reader went.
TEST_F(PosixPrinterTest, ABlocksFaultStandsAtTheFirstByteNotTaken) {
  const std::filesystem::path fifo = scratch_.file("spooler");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int capacity = fcntl(reader, F_SETPIPE_SZ, 4096);
  ASSERT_EQ(capacity, 4096);
  // path, the fault, the bytes taken before it
  struct Case {
    std::string path;
    uint8_t code;
    int hostErrno;
    uint64_t taken;
  };
  const Case cases[] = {
      {"/dev/full", criticalCode::outOfPaper, ENOSPC, 0},
      {fifo.string(), criticalCode::writeFault, EPIPE, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    usePrinter(c.path);
    PosixPlatform os(1, argv_);
    Handle printer = -1;
    ASSERT_TRUE(openPrinter(os, printer).ok());
    const std::string page(6000, 'p');
    ASSERT_TRUE(
        os.write(printer, {reinterpret_cast<const uint8_t*>(page.data()), page.size()}).ok());
    // The FIFO's reader goes once the FIFO is full, as it waits for more room.
    std::thread gone([&] {
      int waiting = 0;
      if (c.path == fifo.string()) {
        while (ioctl(reader, FIONREAD, &waiting) == 0 && waiting < capacity) usleep(1000);
        ::close(reader);
      }
    });
    const Status status = os.markPrinter(printer, PrinterMark::pageEnded);
    gone.join();
    ASSERT_EQ(status.kind, Status::Kind::critical);
    EXPECT_EQ(status.fault.code, c.code);
    EXPECT_FALSE(status.fault.diskError);
    EXPECT_EQ(status.hostErrno, c.hostErrno);
    EXPECT_EQ(os.fastWrites().printer.writtenOut, c.taken);
    (void)os.close(printer);
  }
}

TEST_F(PosixPrinterTest, AFileIsWrittenInBlocksAndAtClose) {
  const std::filesystem::path file = scratch_.file("out.prn");
  testsupport::writeFile(file, "an older listing");
  usePrinter(file.string());
  PosixPlatform os(1, argv_);
  Handle printer = -1;
  ASSERT_TRUE(openPrinter(os, printer).ok());
  // An existing file keeps its bytes until they are known to be no source.
  EXPECT_EQ(readFile(file), "an older listing");
  uint16_t information = 0;
  ASSERT_TRUE(os.deviceInformation(printer, information).ok());
  EXPECT_EQ(information, deviceBit::characterDevice);

  std::string sent;
  auto send = [&](std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      uint8_t byte = static_cast<uint8_t>(sent.size() * 31 + 7);
      sent += static_cast<char>(byte);
      ASSERT_TRUE(os.write(printer, byte).ok());
    }
  };
  send(PosixPlatform::printerBufferSize - 1);
  EXPECT_EQ(readFile(file), "an older listing");
  send(1);  // the first write-out truncates it
  EXPECT_EQ(std::filesystem::file_size(file), PosixPlatform::printerBufferSize);
  send(1000);
  EXPECT_EQ(std::filesystem::file_size(file), PosixPlatform::printerBufferSize);
  ASSERT_TRUE(os.close(printer).ok());
  EXPECT_EQ(readFile(file), sent);
}

// Where the disk's room is reserved a page waits for its block; where a
// file-size limit is in reach every page end writes the file out, so that
// the limit shows on the page that met it. From the closing line on every
// byte goes in both.
TEST_F(PosixPrinterTest, PagesGoInBlocksWhereRoomIsReservedElsePageWise) {
  // the page bytes 12 and 18 are bytes like any other
  const std::string page = "\x1b:\r\nline \x0c\x12\r\n\x0c";
  struct Step {
    std::string bytes;
    std::optional<PrinterMark> mark;
    std::string heldWithRoom, heldPageWise;  // what the file then holds
  };
  const Step steps[] = {
      {page, std::nullopt, "", ""},
      {"", PrinterMark::pageEnded, "", page},
      {"\r\nnext", std::nullopt, "", page},
      {"", PrinterMark::closingLineBegins, page + "\r\nnext", page + "\r\nnext"},
      {"\x12", std::nullopt, page + "\r\nnext\x12", page + "\r\nnext\x12"},
      {"\r\n", std::nullopt, page + "\r\nnext\x12\r\n", page + "\r\nnext\x12\r\n"},
  };
  rlimit unlimited{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  for (const bool room : {true, false}) {
    SCOPED_TRACE(room ? "room reserved" : "a file-size limit in reach");
    const std::filesystem::path file = scratch_.file(room ? "room.prn" : "limit.prn");
    usePrinter(file.string());
    // Less than a block below the limit: no room can be reserved.
    rlimit limit = unlimited;
    if (!room) limit.rlim_cur = PosixPlatform::printerBufferSize / 2;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    {
      PosixPlatform os(1, argv_);
      Handle printer = -1;
      ASSERT_TRUE(openPrinter(os, printer).ok());
      for (const Step& step : steps) {
        SCOPED_TRACE(testing::PrintToString(step.bytes));
        for (char byte : step.bytes) {
          ASSERT_TRUE(os.write(printer, static_cast<uint8_t>(byte)).ok());
        }
        if (step.mark) {
          ASSERT_TRUE(os.markPrinter(printer, *step.mark).ok());
        }
        EXPECT_EQ(readFile(file), room ? step.heldWithRoom : step.heldPageWise);
      }
      struct stat info {};
      ASSERT_EQ(stat(file.c_str(), &info), 0);
      const off_t allocated = info.st_blocks * off_t{512};
      EXPECT_EQ(allocated >= PrinterRoom::step, room) << allocated;
      ASSERT_TRUE(os.close(printer).ok());
    }
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    // The room past the end is given back; the size is the listing's.
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, static_cast<off_t>(steps[std::size(steps) - 1].heldPageWise.size()));
    EXPECT_LT(info.st_blocks * off_t{512}, PrinterRoom::step);
  }
}

TEST_F(PosixPrinterTest, BuffersAreWrittenOutWhenTheProcessEnds) {
  // how the child ends (0: exitProcess(7)), how it must be seen to end
  const int endings[] = {0, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGFPE, SIGUSR1, SIGALRM, SIGRTMIN};
  for (int ending : endings) {
    SCOPED_TRACE(ending);
    const std::filesystem::path file = scratch_.file("end" + std::to_string(ending));
    usePrinter(file.string());
    pid_t child = fork();
    if (child == 0) {
      for (int signal : endings) ::signal(signal, SIG_DFL);
      // No core file for the signals that would leave one.
      rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      // Standard output redirected to a file is buffered the same way.
      int out = ::open((file.string() + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) _exit(89);
      ::close(out);
      PosixPlatform os(1, argv_);
      Handle printer = -1;
      if (!openPrinter(os, printer).ok()) _exit(90);
      for (char byte : std::string("written out"))
        (void)os.write(printer, static_cast<uint8_t>(byte));
      for (char byte : std::string("screen"))
        (void)os.write(stdoutHandle, static_cast<uint8_t>(byte));
      os.directConsoleOutput('!');  // after what the screen wrote
      (void)os.write(stdoutHandle, '?');
      if (ending == 0) os.exitProcess(7);
      raise(ending);
      _exit(91);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (ending == 0) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 7);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), ending);
    }
    EXPECT_EQ(readFile(file), "written out");
    EXPECT_EQ(readFile(file.string() + ".out"), "screen!?");
  }
}

TEST_F(PosixPrinterTest, AnUnreachablePrinterIsRefusedAtTheOpen) {
  const std::string paths[] = {
      (scratch_.file("nodir") / "out.prn").string(),
      "/dev/fd/987",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    usePrinter(path);
    PosixPlatform os(1, argv_);
    Handle printer = -1;
    Status status = openPrinter(os, printer);
    EXPECT_EQ(status.kind, Status::Kind::refused);
    EXPECT_NE(os.extendedError(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(scratch_.file("nodir")));
}

TEST_F(PosixPrinterTest, TheDefaultPathIsOnlyAnExistingCharacterDevice) {
  unsetenv("SRCPAGE_LPT1");
  const std::filesystem::path file = scratch_.file("a-file");
  testsupport::writeFile(file, "kept");
  const std::filesystem::path fifo = scratch_.file("a-fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path missing = scratch_.file("lp0");
  for (const std::filesystem::path& path : {missing, file, fifo, scratch_.path()}) {
    SCOPED_TRACE(path);
    PosixPlatform os(1, argv_, path.string());
    Handle printer = -1;
    EXPECT_EQ(openPrinter(os, printer).kind, Status::Kind::refused);
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(readFile(file), "kept");

  PosixPlatform os(1, argv_, "/dev/null");
  Handle printer = -1;
  ASSERT_TRUE(openPrinter(os, printer).ok());
  EXPECT_TRUE(os.write(printer, 'A').ok());
  EXPECT_TRUE(os.close(printer).ok());
}

// A printer file that is the file opened for reading, by any name: the read
// is refused as a sharing violation and the file keeps every byte.
TEST_F(PosixPrinterTest, TheFileBeingReadIsNeverWrittenByThePrinter) {
  const std::filesystem::path notes = scratch_.file("notes.txt");
  const std::filesystem::path hard = scratch_.file("hard.txt");
  const std::filesystem::path soft = scratch_.file("soft.txt");
  testsupport::writeFile(notes, "my notes");
  std::filesystem::create_hard_link(notes, hard);
  std::filesystem::create_symlink(notes, soft);
  // printer path, path read
  const std::pair<std::filesystem::path, std::filesystem::path> cases[] = {
      {notes, notes}, {notes, hard}, {soft, notes}, {notes, soft}};
  for (const auto& [printerPath, readPath] : cases) {
    SCOPED_TRACE(printerPath.string() + " read as " + readPath.string());
    usePrinter(printerPath.string());
    PosixPlatform os(1, argv_);
    Handle printer = -1;
    ASSERT_TRUE(openPrinter(os, printer).ok());
    for (uint8_t byte : {27, 58, 13, 10}) ASSERT_TRUE(os.write(printer, byte).ok());
    Handle source = -1;
    Status status = os.openSource("", "C:" + readPath.string(), source);
    EXPECT_EQ(status.kind, Status::Kind::refused);
    EXPECT_EQ(status.dosError, dosError::accessDenied);
    EXPECT_EQ(os.extendedError(), dosError::sharingViolation);
    EXPECT_FALSE(os.write(printer, 'A').ok());  // nothing more reaches it
    EXPECT_TRUE(os.close(printer).ok());
    EXPECT_EQ(readFile(notes), "my notes");
  }

  // A handle the platform did not open (standard input for the keyboard)
  // is known at its first read.
  for (const std::filesystem::path& readPath : {notes, scratch_.file("other.txt")}) {
    SCOPED_TRACE(readPath);
    testsupport::writeFile(scratch_.file("other.txt"), "other");
    usePrinter(notes.string());
    PosixPlatform os(1, argv_);
    Handle printer = -1;
    ASSERT_TRUE(openPrinter(os, printer).ok());
    int input = ::open(readPath.c_str(), O_RDONLY | O_CLOEXEC);
    uint8_t bytes[8];
    std::size_t got = 0;
    const bool same = readPath == notes;
    EXPECT_EQ(os.read(input, bytes, got).ok(), !same);
    EXPECT_EQ(readFile(notes), same ? "my notes" : "");
    ::close(input);
    EXPECT_TRUE(os.close(printer).ok());
  }
  testsupport::writeFile(notes, "my notes");

  // A file the printer's open made was not there before: no source, and
  // the printer keeps its stream.
  const std::filesystem::path fresh = scratch_.file("fresh.prn");
  usePrinter(fresh.string());
  PosixPlatform os(1, argv_);
  Handle printer = -1;
  ASSERT_TRUE(openPrinter(os, printer).ok());
  Handle source = -1;
  Status status = os.openSource("", "C:" + fresh.string(), source);
  EXPECT_EQ(status.kind, Status::Kind::refused);
  EXPECT_EQ(status.dosError, dosError::fileNotFound);
  EXPECT_TRUE(os.write(printer, 'A').ok());
  EXPECT_TRUE(os.close(printer).ok());
  EXPECT_EQ(readFile(fresh), "A");
}

TEST_F(PosixPrinterTest, AnExistingFileLosesItsBytesOnceTheSourceIsAnother) {
  const std::filesystem::path file = scratch_.file("out.prn");
  const std::filesystem::path source = scratch_.file("source.txt");
  testsupport::writeFile(source, "text");
  // how the process ends: exitProcess after the source opened (0), or a
  // signal before it opened (SIGTERM) or after (SIGINT)
  const int endings[] = {0, SIGTERM, SIGINT};
  for (int ending : endings) {
    SCOPED_TRACE(ending);
    testsupport::writeFile(file, "an older listing");
    usePrinter(file.string());
    pid_t child = fork();
    if (child == 0) {
      for (int signal : {SIGINT, SIGTERM}) ::signal(signal, SIG_DFL);
      PosixPlatform os(1, argv_);
      Handle printer = -1;
      if (!openPrinter(os, printer).ok()) _exit(90);
      for (char byte : std::string("set-up")) (void)os.write(printer, static_cast<uint8_t>(byte));
      if (ending == SIGTERM) raise(SIGTERM);
      if (readFile(file) != "an older listing") _exit(91);
      Handle read = -1;
      if (!os.openSource("", "C:" + source.string(), read).ok()) _exit(92);
      if (!readFile(file).empty()) _exit(93);  // truncated as the source opened
      if (ending == SIGINT) raise(SIGINT);
      os.exitProcess(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (ending == 0) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    }
    EXPECT_EQ(readFile(file), ending == SIGTERM ? "an older listing" : "set-up");
  }
}

}  // namespace
}  // namespace srcpage::posix
