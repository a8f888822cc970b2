// The POSIX platform on a terminal: a pseudo-terminal stands for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "posix/HostPath.h"
#include "posix/PosixPlatform.h"

namespace srcpage::posix {
namespace {

using namespace platform;

class PosixTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slavePath_ = ptsname(master_);
  }
  void TearDown() override { close(master_); }

  termios settings() const {
    termios now{};
    tcgetattr(master_, &now);
    return now;
  }

  int master_ = -1;
  std::string slavePath_;
  char name_[8] = "srcpage";
  char* argv_[1] = {name_};
};

TEST_F(PosixTerminalTest, RawModeLastsUntilTheClose) {
  PosixPlatform os(1, argv_);
  Handle handle = -1;
  ASSERT_TRUE(os.open("C:\\" + dosDirectory(slavePath_), Access::read, handle).ok());
  uint16_t information = 0;
  ASSERT_TRUE(os.deviceInformation(handle, information).ok());
  EXPECT_EQ(information, deviceBit::characterDevice);
  ASSERT_NE(settings().c_lflag & ICANON, 0u);

  ASSERT_TRUE(os.setDeviceInformation(handle, information | deviceBit::raw).ok());
  EXPECT_EQ(settings().c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(settings().c_oflag & OPOST, 0u);
  ASSERT_TRUE(os.close(handle).ok());
  EXPECT_EQ(settings().c_lflag & (ICANON | ECHO | ISIG), ICANON | ECHO | ISIG);
}

TEST_F(PosixTerminalTest, KeyWaitDropsTypeAheadAndReadsOneWholeKey) {
  // Typed before the wait: must be thrown away.
  ASSERT_EQ(write(master_, "typed ahead", 11), 11);
  pid_t child = fork();
  if (child == 0) {
    setsid();
    int terminal = open(slavePath_.c_str(), O_RDWR);
    dup2(terminal, STDIN_FILENO);
    PosixPlatform os(1, argv_);
    uint8_t key = os.discardTypeAheadAndReadKey();
    pollfd input{STDIN_FILENO, POLLIN, 0};
    bool leftOver = poll(&input, 1, 0) > 0;
    termios after{};
    tcgetattr(STDIN_FILENO, &after);
    bool restored = (after.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
    _exit(key == 27 && !leftOver && restored ? 0 : 1 + key);
  }
  // Press the key once the wait has begun (the line discipline is no longer
  // canonical), and give it the moment to throw the type-ahead away.
  for (int i = 0; i < 1000 && (settings().c_lflag & ICANON) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(write(master_, "\x1b[A", 3), 3);  // cursor up: three bytes, one key
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "key " << WEXITSTATUS(status) - 1;
}

}  // namespace
}  // namespace srcpage::posix
