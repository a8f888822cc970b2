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

}  // namespace

void beginEnding() { endingNow = 1; }

bool ending() { return endingNow != 0; }

void startEndingStep() {
  if (endingNow == 0) return;
  // SIGALRM is the process's to use now: it ends anyway. No SA_RESTART, so
  // that a waiting call comes back.
  struct sigaction tick {};
  tick.sa_handler = onDeadline;
  sigemptyset(&tick.sa_mask);
  sigaction(SIGALRM, &tick, nullptr);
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
  sigprocmask(SIG_UNBLOCK, &alarm, nullptr);
}

bool deadlinePassed() { return passed != 0; }

}  // namespace srcpage::posix
