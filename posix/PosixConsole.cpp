// The console and keys: bytes straight to the screen, a fresh key, a pause, the display.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>

#include "posix/EndOfRun.h"
#include "posix/FullWrite.h"
#include "posix/PosixPlatform.h"
#include "posix/ServiceEntry.h"
#include "posix/TerminalDisplay.h"
#include "posix/TerminalSettings.h"
#include "posix/WriteOut.h"

namespace srcpage::posix {

using namespace platform;

void PosixPlatform::directConsoleOutput(uint8_t byte) {
  enterService();
  // What the display still holds must reach the terminal first, so that the
  // byte lands at the screen's cursor.
  ScreenPace::Urgent now(pace_);
  if (display_) display_->flush();
  writeOut(&standardOutputBuffer_);  // what the screen wrote comes first
  writeFully(stdoutHandle, &byte, 1, OnWouldBlock::fail);
  if (display_) display_->followConsoleOutput(byte);
}

uint8_t PosixPlatform::discardTypeAheadAndReadKey() {
  enterService();
  ScreenPace::Urgent now(pace_);
  if (display_) display_->flush();
  writeOut(&standardOutputBuffer_);
  auto readByte = [](uint8_t& byte) {
    for (;;) {
      ssize_t n = ::read(stdinHandle, &byte, 1);
      if (n >= 0) return n == 1;
      if (errno != EINTR) return false;
    }
  };

  termios saved{};
  if (!isatty(stdinHandle) || getTerminalSettings(stdinHandle, saved) != 0) {
    uint8_t byte = 0;
    return readByte(byte) ? byte : 0;
  }
  // Every key counts, Ctrl-C and Ctrl-S included, and none is shown.
  termios keys = saved;
  keys.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  keys.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  int slot = claimTerminalSlot(stdinHandle, saved, keys);
  setTerminalSettings(stdinHandle, TCSANOW, keys);
  flushTerminal(stdinHandle, TCIFLUSH);

  uint8_t key = 0;
  if (!readByte(key)) key = 0;
  // The rest of a key that sends several bytes (an arrow, a function key)
  // follows at once; it must not be left for the shell.
  constexpr int followingBytesWithinMs = 50;
  constexpr int drainRounds = 16;
  for (int round = 0; round < drainRounds; ++round) {
    pollfd input{stdinHandle, POLLIN, 0};
    if (poll(&input, 1, followingBytesWithinMs) <= 0) break;
    uint8_t rest[64];
    if (::read(stdinHandle, rest, sizeof rest) <= 0) break;
  }

  if (slot >= 0) {
    releaseTerminalSlot(slot);
  } else {
    setTerminalSettings(stdinHandle, TCSANOW, saved);
  }
  return key;
}

void PosixPlatform::writeStandardError(std::string_view text) {
  // Best effort: there is nothing left to report a failure to.
  (void)writeFully(STDERR_FILENO, text.data(), text.size(), OnWouldBlock::waitForSpace);
}

void PosixPlatform::pause(int milliseconds) {
  enterService();
  if (milliseconds <= 0) return;
  writeHeldScreen();
  timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

Display& PosixPlatform::display() {
  if (!display_) {
    display_ = openDisplay(&pace_);
    // Known to the handlers before the terminal's first setting changes.
    auto* terminal = dynamic_cast<TerminalDisplay*>(display_.get());
    emergency.display.store(display_.get());
    emergency.terminal.store(terminal);
    if (terminal != nullptr) terminal->begin();
  }
  return *display_;
}

}  // namespace srcpage::posix
