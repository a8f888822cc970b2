// The host-side blocks under the program's own calls: a regular source file
// read in whole blocks, standard output that is no terminal written out line by line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "posix/HostPath.h"
#include "posix/PosixPlatform.h"
#include "support/Scratch.h"

namespace srcpage::posix {
namespace {

using namespace platform;

TEST(PosixSourceReads, ARegularFileGivesWholeBlocksAndAFifoIsNoRegularFile) {
  testsupport::ScratchDirectory scratch{"srcpage-sourcereads"};
  // The file is 3 * 65536 + 1000 = 197608 bytes long, so the loop below sees three reads of 65536,
  // one of 1000 and then one of 0.
  constexpr std::size_t block = 64 * 1024;
  std::string bytes;
  // The pattern repeats after 251 bytes, which does not divide the block size, so a block lost,
  // repeated or swapped would show in the final comparison.
  for (std::size_t i = 0; i < 3 * block + 1000; ++i) bytes += static_cast<char>(i * 13 % 251);
  const auto path = scratch.file("big.txt");
  testsupport::writeFile(path, bytes);
  const auto fifo = scratch.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  char name[] = "srcpage";
  char* argv[] = {name};
  PosixPlatform os(1, argv);
  Handle handle = -1;
  ASSERT_TRUE(os.open("C:\\" + dosDirectory(path.string()), Access::read, handle).ok());
  EXPECT_TRUE(os.readsRegularFile(handle));

  // Each read takes a whole block straight from the file, fewer bytes only
  // at its end.
  std::string read;
  std::vector<uint8_t> buffer(block);
  for (;;) {
    std::size_t got = 0;
    ASSERT_TRUE(os.read(handle, std::span(buffer.data(), block), got).ok());
    if (got == 0) break;
    EXPECT_TRUE(got == block || read.size() + got == bytes.size())
        << "short read at " << read.size();
    read.append(reinterpret_cast<char*>(buffer.data()), got);
    // The handle is used as a host descriptor here. Its file offset must equal the bytes handed
    // out so far, which proves that nothing was read ahead into a hidden buffer.
    EXPECT_EQ(lseek(handle, 0, SEEK_CUR), static_cast<off_t>(read.size()));
  }
  EXPECT_EQ(read, bytes);
  EXPECT_TRUE(os.close(handle).ok());

  // A FIFO, opened with a writer at hand, keeps the reads its reader makes.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  // Opening a FIFO for reading alone waits for a writer. The descriptor above, open for both
  // directions, already counts as one, so this call returns.
  ASSERT_TRUE(os.open("C:\\" + dosDirectory(fifo.string()), Access::read, handle).ok());
  EXPECT_FALSE(os.readsRegularFile(handle));
  EXPECT_TRUE(os.close(handle).ok());
  ::close(writer);
}

TEST(PosixStandardOutput, APipeGetsEachLineAtItsEndAndTheRestBeforeAReportAndAtTheEnd) {
  int out[2];
  int nods[2];
  // The first pipe carries the child's standard output, the second one byte per step from the
  // parent, so that the parent can look at the output between two steps.
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(nods), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(nods[0], STDIN_FILENO);
    // With the child's own copy of the nods' write end closed, a parent that goes away shows as
    // end of file: the read gives 0 and the child exits with 1.
    for (int fd : {out[0], out[1], nods[0], nods[1]}) close(fd);
    char name[] = "srcpage";
    char* argv[] = {name};
    PosixPlatform os(1, argv);
    auto text = [&os](std::string_view bytes) {
      (void)os.write(stdoutHandle,
                     std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    };
    auto nod = [] {
      char byte = 0;
      return read(STDIN_FILENO, &byte, 1) == 1;
    };
    text("Processing page");
    if (!nod()) _exit(1);
    text(" 1 \r\n");
    if (!nod()) _exit(1);
    text("half a line");
    // The held text has to leave before this character, or the parent would see the two in the
    // wrong order.
    os.directConsoleOutput('!');
    if (!nod()) _exit(1);
    // No line end follows, so only the exit can bring these bytes out.
    text(" and the rest");
    os.exitProcess(0);
  }
  close(out[1]);
  close(nods[0]);
  // After each step: the bytes that have arrived so far.
  auto arrived = [&out] {
    std::string bytes;
    int waiting = 0;
    // Waits up to 200 * 5 ms, one second, for the first bytes; if none come, the result is empty
    // and the comparison fails instead of hanging.
    for (int tries = 0; tries < 200; ++tries) {
      usleep(5000);
      if (ioctl(out[0], FIONREAD, &waiting) == 0 && waiting > 0) break;
    }
    char buffer[256];
    while (ioctl(out[0], FIONREAD, &waiting) == 0 && waiting > 0) {
      ssize_t got = read(out[0], buffer, sizeof buffer);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  };
  auto nod = [&nods] { ASSERT_EQ(write(nods[1], "n", 1), 1); };
  usleep(50000);
  int waiting = -1;
  ASSERT_EQ(ioctl(out[0], FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 0) << "a line went out before its end";
  nod();
  EXPECT_EQ(arrived(), "Processing page 1 \r\n");
  nod();
  EXPECT_EQ(arrived(), "half a line!");
  nod();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The child has ended, but its last bytes stay in the pipe as long as this read end is open.
  EXPECT_EQ(arrived(), " and the rest");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(out[0]);
  close(nods[1]);
}

}  // namespace
}  // namespace srcpage::posix
