// How long a write or a terminal-settings call may wait once the run is ending.
#include "posix/WriteDeadline.h"

#include <signal.h>
#include <sys/time.h>

#include <csignal>

namespace srcpage::posix {

namespace {

volatile std::sig_atomic_t endingNow = 0;
volatile std::sig_atomic_t passed = 0;

void onDeadline(int) { passed = 1; }

// The step's timer, SIGALRM breaking off what waits past it; the previous
// handling and mask kept where asked for.
void armDeadline(struct sigaction* previous, sigset_t* previousMask) {
  // No SA_RESTART, so that a waiting call comes back.
  struct sigaction tick {};
  tick.sa_handler = onDeadline;
  sigemptyset(&tick.sa_mask);
  sigaction(SIGALRM, &tick, previous);
  passed = 0;
  // After the first expiry it fires again and again: a call entered just
  // after its check is broken off too.
  constexpr long againMicroseconds = 20'000;
  itimerval timer{{0, againMicroseconds}, {0, endingStepMilliseconds * 1000L}};
  setitimer(ITIMER_REAL, &timer, nullptr);
  // In a handler every signal of ours is blocked; this one must come.
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarm, previousMask);
}

}  // namespace

void beginEnding() { endingNow = 1; }

bool ending() { return endingNow != 0; }

void startEndingStep() {
  // SIGALRM is the process's to use now: it ends anyway.
  if (endingNow != 0) armDeadline(nullptr, nullptr);
}

bool deadlinePassed() { return passed != 0; }

BoundedStep::BoundedStep() {
  if (endingNow != 0) return;
  armDeadline(&previous_, &previousMask_);
  armed_ = true;
}

BoundedStep::~BoundedStep() {
  if (!armed_) return;
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
  sigaction(SIGALRM, &previous_, nullptr);
  passed = 0;
}

}  // namespace srcpage::posix
