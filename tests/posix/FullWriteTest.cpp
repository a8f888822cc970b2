// The one full write: each would-block choice against a full pipe, a gone reader, a bad handle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "posix/FullWrite.h"

namespace srcpage::posix {
namespace {

enum class Reader { none, drainsLater, gone };

struct Case {
  const char* name;
  OnWouldBlock onWouldBlock;
  Reader reader;
  int expected;
};

// A non-blocking pipe filled to the brim: the next write would block.
struct FullPipe {
  int fds[2] = {-1, -1};
  std::size_t filled = 0;
  FullPipe() {
    EXPECT_EQ(pipe2(fds, O_NONBLOCK), 0);
    const std::vector<char> chunk(4096, 'x');
    for (;;) {
      ssize_t n = ::write(fds[1], chunk.data(), chunk.size());
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
    }
  }
  ~FullPipe() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
};

TEST(FullWrite, WouldBlockFailsAtOnceOrWaitsForRoom) {
  // A gone reader must show as EPIPE, not end the test process.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);

  const Case cases[] = {
      {"full pipe, fail", OnWouldBlock::fail, Reader::none, EAGAIN},
      {"full pipe, fail before room comes", OnWouldBlock::fail, Reader::drainsLater, EAGAIN},
      {"full pipe, no room within the wait", OnWouldBlock::waitForSpace, Reader::none, EAGAIN},
      {"full pipe, room comes", OnWouldBlock::waitForSpace, Reader::drainsLater, 0},
      {"reader gone, fail", OnWouldBlock::fail, Reader::gone, EPIPE},
      {"reader gone, wait", OnWouldBlock::waitForSpace, Reader::gone, EPIPE},
  };
  std::string message(100'000, '\0');
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>('a' + i % 26);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FullPipe pipe;
    if (c.reader == Reader::gone) {
      ::close(pipe.fds[0]);
      pipe.fds[0] = -1;
    }
    // The reader lets the pipe fill, then takes everything that arrives.
    std::string drained;
    std::thread reader;
    if (c.reader == Reader::drainsLater) {
      reader = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fcntl(pipe.fds[0], F_SETFL, 0);
        std::vector<char> block(65536);
        for (;;) {
          ssize_t n = ::read(pipe.fds[0], block.data(), block.size());
          if (n <= 0) break;
          drained.append(block.data(), static_cast<std::size_t>(n));
        }
      });
    }
    EXPECT_EQ(writeFully(pipe.fds[1], message.data(), message.size(), c.onWouldBlock), c.expected);
    if (reader.joinable()) {
      ::close(pipe.fds[1]);  // the reader's end of file
      pipe.fds[1] = -1;
      reader.join();
      // Whole and in order, or nothing at all of a write that failed.
      ASSERT_GE(drained.size(), pipe.filled);
      const std::string want = c.expected == 0 ? message : std::string();
      EXPECT_EQ(drained.size() - pipe.filled, want.size());
      EXPECT_TRUE(drained.compare(pipe.filled, std::string::npos, want) == 0);
    }
  }
  EXPECT_EQ(writeFully(-1, "x", 1, OnWouldBlock::fail), EBADF);

  sigaction(SIGPIPE, &previous, nullptr);
}

TEST(FullWrite, APrinterIsTriedFirstAndTheScreenComesOnlyBeforeAWait) {
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  const std::string message(200'000, 'm');
  // a pipe with room or full (its reader draining it later), one that nobody
  // reads, each tried as it is or by a poll; the screen's writes, the error
  struct Case {
    const char* name;
    Reader reader;
    bool pollFirst;
    int screenWrites;
    int expected;
  };
  const Case cases[] = {
      {"room", Reader::none, false, 0, 0},
      {"room, polled", Reader::none, true, 0, 0},
      {"full", Reader::drainsLater, false, 1, 0},
      {"full, polled", Reader::drainsLater, true, 1, 0},
      {"reader gone", Reader::gone, false, 0, EPIPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2] = {-1, -1};
    ASSERT_EQ(pipe2(fds, c.pollFirst ? 0 : O_NONBLOCK), 0);
    ASSERT_GE(fcntl(fds[1], F_SETPIPE_SZ, 1 << 20), static_cast<int>(message.size()));
    std::string drained;
    std::thread reader;
    if (c.reader == Reader::gone) {
      ::close(fds[0]);
      fds[0] = -1;
    }
    if (c.reader == Reader::drainsLater) {
      // Full: a write that waits, its room coming from a reader that starts later.
      const std::string filler(static_cast<std::size_t>(fcntl(fds[1], F_GETPIPE_SZ)), 'f');
      ASSERT_EQ(::write(fds[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
      reader = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fcntl(fds[0], F_SETFL, 0);
        std::vector<char> block(65536);
        for (ssize_t n; (n = ::read(fds[0], block.data(), block.size())) > 0;) {
          drained.append(block.data(), static_cast<std::size_t>(n));
        }
      });
    }
    int screenWrites = 0;
    const PrinterWait wait{.beforeWait = [&] { ++screenWrites; }, .pollFirst = c.pollFirst};
    std::size_t written = 0;
    EXPECT_EQ(writeTryingFirst(fds[1], message.data(), message.size(), wait, &written), c.expected);
    EXPECT_EQ(screenWrites, c.screenWrites);
    EXPECT_EQ(written, c.expected == 0 ? message.size() : 0u);
    ::close(fds[1]);
    if (reader.joinable()) {
      reader.join();
      EXPECT_TRUE(drained.ends_with(message));
    }
    if (fds[0] >= 0) ::close(fds[0]);
  }
  sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
}  // namespace srcpage::posix
