// The end-of-run state and the functions that put it right before the process goes.
//
//===----------------------------------------------------------------------===//
// Only async-signal-safe code lives in this file: signal handlers call it at
// any moment of the normal code. No allocation, no locks, no stdio, no
// exceptions; only atomics, fixed storage and async-signal-safe system calls.
//===----------------------------------------------------------------------===//
#include "posix/EndOfRun.h"

#include <linux/lp.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <iterator>

#include "platform/Display.h"
#include "platform/WriteBuffer.h"
#include "posix/FullWrite.h"
#include "posix/PrinterCommand.h"
#include "posix/PrinterRoom.h"
#include "posix/TerminalDisplay.h"
#include "posix/TerminalSettings.h"
#include "posix/WriteDeadline.h"

namespace srcpage::posix {

using namespace platform;

Emergency emergency;

void writeOutNow(WriteBuffer* buffer) {
  if (buffer == nullptr) return;
  int fd = buffer->handle.load();
  std::size_t fill = buffer->fill.load();
  if (fd < 0 || fill == 0) return;
  (void)writeFully(fd, buffer->bytes, fill, OnWouldBlock::fail);  // nobody is left to hear
  buffer->fill.store(0);
}

void restoreLpAbort() {
  int fd = emergency.lpAbortFd.exchange(-1);
  if (fd >= 0) ioctl(fd, LPABORT, emergency.lpAbortPrevious.load());
}

int claimTerminalSlot(int fd, const termios& settings, const termios& active) {
  for (int i = 0; i < static_cast<int>(std::size(emergency.terminals)); ++i) {
    TerminalSlot& slot = emergency.terminals[i];
    if (slot.fd.load() != -1) continue;
    slot.settings = settings;
    slot.active = active;
    slot.fd.store(fd);
    return i;
  }
  return -1;
}

void releaseTerminalSlot(int index) {
  if (index < 0) return;
  TerminalSlot& slot = emergency.terminals[index];
  int fd = slot.fd.exchange(-1);
  if (fd >= 0) setTerminalSettings(fd, TCSANOW, slot.settings);
}

// Terminal slots first, the display last: its own saved settings are the
// ones from before the run.
void putTerminalBack() {
  for (TerminalSlot& slot : emergency.terminals) {
    int fd = slot.fd.load();
    if (fd >= 0) setTerminalSettings(fd, TCSANOW, slot.settings);
  }
  if (Display* display = emergency.display.load()) display->restore();
}

// Output held by Ctrl-S would keep the restore's bytes from the terminal.
// Only a change that clears IXON lets such output go on (TCOON undoes only
// its own TCOOFF); the settings from before the run come back after it.
void restartTerminalOutput() {
  TerminalDisplay* terminal = emergency.terminal.load();
  if (terminal == nullptr) return;
  const int fd = terminal->descriptor();
  termios now{};
  if (getTerminalSettings(fd, now) == 0 && (now.c_iflag & IXON) != 0) {
    now.c_iflag &= ~static_cast<tcflag_t>(IXON);
    setTerminalSettings(fd, TCSANOW, now);
  }
  (void)tcflow(fd, TCOON);
}

void handTerminalOver() {
  // What the screen wrote into standard output reaches its reader first.
  writeOutNow(emergency.standardOutput.load());
  // A terminal that takes nothing cannot keep the stop, and an ending
  // signal behind it, waiting.
  BoundedStep bounded;
  // Away already (continued in the background): not ours to touch.
  if (!emergency.terminalAway.load()) restartTerminalOutput();
  TerminalDisplay* terminal = emergency.terminal.load();
  if (terminal == nullptr) {
    putTerminalBack();
  } else {
    for (TerminalSlot& slot : emergency.terminals) {
      int fd = slot.fd.load();
      if (fd >= 0) setTerminalSettings(fd, TCSANOW, slot.settings);
    }
    terminal->handOver();
  }
  emergency.terminalAway.store(true);
}

// The reverse of putTerminalBack, after a stop. The display's run settings go
// first and the slots' after them: in the key wait a slot holds the same
// terminal's raw settings, which must be the last word. Continued in the
// background (bg) the terminal is not ours yet: false, and nothing is touched
// until the continue that brings us to the foreground.
bool takeTerminal() {
  TerminalDisplay* terminal = emergency.terminal.load();
  if (terminal != nullptr && tcgetpgrp(terminal->descriptor()) != getpgrp()) return false;
  emergency.terminalAway.store(false);
  if (terminal != nullptr) terminal->resume();
  for (TerminalSlot& slot : emergency.terminals) {
    int fd = slot.fd.load();
    if (fd >= 0) setTerminalSettings(fd, TCSANOW, slot.active);
  }
  return true;
}

// Once an ending signal came, each step may wait a moment at most: a
// reader that stopped reading or a terminal held by Ctrl-S cannot keep the
// process from its end. A terminal handed over at a stop is already back.
void putEverythingBack() {
  // A printer command's job is incomplete: it is ended, not fed.
  endPrinterCommandNow();
  startEndingStep();
  writeOutNow(emergency.printer.load());
  cutToSize(emergency.printerRoom.exchange(-1));
  startEndingStep();
  writeOutNow(emergency.standardOutput.load());
  startEndingStep();
  // A terminal handed over at a stop is the shell's: touched from the
  // background, it would stop the process (SIGTTOU) on its way out.
  if (!emergency.terminalAway.load()) {
    if (ending()) restartTerminalOutput();
    putTerminalBack();
  }
  restoreLpAbort();
}

}  // namespace srcpage::posix
