// The signal handlers: what ends the run, a stop and a continue, the divide trap.
#include "posix/PosixSignals.h"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "posix/WriteDeadline.h"

namespace srcpage::posix {

namespace {

// Signals whose default action ends the process. SIGKILL and SIGSTOP cannot
// be caught; SIGPIPE and SIGXFSZ are ignored so that the write reports them.
constexpr int endingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV,
    SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSYS,
};
constexpr int ignoredSignals[] = {SIGPIPE, SIGXFSZ};
constexpr int lastSignal = 64;

// Raised by the processor for the code itself: returning from the handler
// runs the failing instruction again.
bool isFault(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE ||
         signal == SIGTRAP || signal == SIGSYS;
}

uint64_t bitOf(int signal) { return uint64_t{1} << (signal - 1); }

// One armed divide trap: what it puts back when it goes, and what ends the
// run in place of the body.
struct TrapFrame {
  TrapFrame* outer;
  sig_atomic_t outerArmed;
  sig_atomic_t outerHeld;
  void (*trapped)();
};

struct State {
  SignalHooks hooks;
  struct sigaction previous[lastSignal + 1]{};
  bool installed[lastSignal + 1]{};
  struct sigaction ours {};
  volatile sig_atomic_t held = 0;
  // The terminal was handed back at a stop and is not taken again yet.
  volatile sig_atomic_t stopped = 0;
  std::atomic<uint64_t> waiting{0};
  // The divide trap: armed while a trapped body runs.
  TrapFrame* trapFrame = nullptr;
  volatile sig_atomic_t trapArmed = 0;
  volatile sig_atomic_t trapSent = 0;
};

State state;

// Dies of the signal as if there were no handler; a fault goes back to the
// previous handler (a sanitizer's, or the default) by running again.
void dieOf(int signal, bool fault) {
  if (fault) {
    sigaction(signal, &state.previous[signal], nullptr);
    return;
  }
  ::signal(signal, SIG_DFL);
  // The signal is blocked while its handler runs; it arrives on the way out.
  raise(signal);
}

// Whether an ending signal waits, blocked while a handler runs.
bool endingSignalPending() {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return false;
  for (int signal = 1; signal <= lastSignal; ++signal) {
    if (signal == SIGTSTP || signal == SIGCONT || !state.installed[signal]) continue;
    if (signal == SIGFPE && state.trapArmed != 0) continue;  // the trap's, not an end
    if (sigismember(&pending, signal) == 1) return true;
  }
  return false;
}

void stop() {
  if (state.hooks.putTerminalBack) state.hooks.putTerminalBack();
  state.stopped = 1;
  // The run ends anyway: a stopped process would keep that signal waiting
  // until a continue.
  if (endingSignalPending()) return;
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t stopOnly;
  sigset_t before;
  sigemptyset(&stopOnly);
  sigaddset(&stopOnly, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &stopOnly, &before);
  raise(SIGTSTP);  // stopped here until SIGCONT
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGTSTP, &state.ours, nullptr);
  // The SIGCONT handler, next, takes the terminal again. Without a continue
  // waiting for it the stop did not happen (the kernel drops it in an
  // orphaned process group, with no shell to hand the terminal to): it is
  // taken back at once.
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 0 &&
      state.hooks.takeTerminal && state.hooks.takeTerminal()) {
    state.stopped = 0;
  }
}

// A stop and a continue cancel each other, as the kernel has them do.
void hold(int signal) {
  if (signal == SIGTSTP) {
    state.waiting.fetch_and(~bitOf(SIGCONT));
  } else if (signal == SIGCONT) {
    state.waiting.fetch_and(~bitOf(SIGTSTP));
  } else if (!ending()) {
    // The write under way gets a moment to finish, then gives up.
    beginEnding();
    startEndingStep();
  }
  state.waiting.fetch_or(bitOf(signal));
}

void endOf(int signal, bool fault) {
  beginEnding();
  if (state.hooks.putEverythingBack) state.hooks.putEverythingBack();
  dieOf(signal, fault);
}

void raiseWaiting();

// The trap's frame put back as it was before the trap was armed; signals that
// a write-out of the abandoned body held come now.
void disarm(const TrapFrame& frame) {
  state.trapArmed = frame.outerArmed;
  state.trapFrame = frame.outer;
  state.trapSent = 0;
  state.held = frame.outerHeld;
  if (frame.outerHeld == 0) raiseWaiting();
}

// A trapped body's end, as the trap's owner has it end.
[[noreturn]] void endTrapped(const TrapFrame frame) {
  disarm(frame);
  frame.trapped();
  std::abort();  // trapped() ends the process
}

// Where a processor divide fault in a trapped body goes on, as if the faulting
// instruction had called it: the body's frames stay below, never to run
// again, and the run ends from here.
[[noreturn]] void divideFaulted() { endTrapped(*state.trapFrame); }

// Makes the interrupted code go on in function once the handler returns, on
// its own stack below the faulting frame, which is abandoned (so that its red
// zone may be taken), aligned as a call leaves it. False where the machine's
// registers are not known here.
[[gnu::no_sanitize_address]] bool resumeIn(void* context, void (*function)()) {
#if defined(__x86_64__)
  auto& registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  auto stack = static_cast<uintptr_t>(registers[REG_RSP]);
  stack = (stack & ~uintptr_t{15}) - sizeof(uintptr_t);
  *reinterpret_cast<uintptr_t*>(stack) = 0;  // no return address: it never returns
  registers[REG_RSP] = static_cast<greg_t>(stack);
  registers[REG_RIP] = static_cast<greg_t>(reinterpret_cast<uintptr_t>(function));
  return true;
#else
  (void)context;
  (void)function;
  return false;
#endif
}

void onSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const bool fault = isFault(signal) && info != nullptr && info->si_code > 0;
  if (signal == SIGFPE && state.trapArmed != 0) {
    if (!fault) {
      state.trapSent = 1;  // sent from outside: taken at the body's next service call
    } else if (!resumeIn(context, divideFaulted)) {
      endOf(signal, fault);  // where the run cannot go on elsewhere, as at any fault
    }
    // The processor's own: once the handler returns, the run goes on in
    // divideFaulted(), in its normal context, on top of the body's frames.
  } else if (!fault && state.held != 0) {
    hold(signal);
  } else if (signal == SIGTSTP) {
    stop();
  } else if (signal == SIGCONT) {
    // A continue without our stop (a stray kill -CONT) has nothing to take.
    if (state.stopped != 0 && state.hooks.takeTerminal && state.hooks.takeTerminal()) {
      state.stopped = 0;
    }
  } else {
    endOf(signal, fault);
  }
  errno = savedErrno;
}

// Fixed storage: the handlers are installed before anything may allocate.
struct HandledSignals {
  int signals[lastSignal]{};
  int count = 0;
};

HandledSignals handledSignals() {
  HandledSignals handled;
  for (int signal : endingSignals) handled.signals[handled.count++] = signal;
  for (int signal = SIGRTMIN; signal <= SIGRTMAX && signal <= lastSignal; ++signal) {
    handled.signals[handled.count++] = signal;
  }
  handled.signals[handled.count++] = SIGTSTP;
  handled.signals[handled.count++] = SIGCONT;
  return handled;
}

// The trapped body's way out when a SIGFPE was sent from outside.
struct DivideTrapped {};

}  // namespace

SignalHandlers::SignalHandlers(SignalHooks hooks) {
  state.hooks = hooks;
  const HandledSignals handled = handledSignals();
  const std::span<const int> signals(handled.signals, static_cast<std::size_t>(handled.count));
  state.ours = {};
  state.ours.sa_sigaction = onSignal;
  // No SA_RESTART: a blocked write or read comes back, so that a sent trap
  // is taken there. One handler at a time.
  state.ours.sa_flags = SA_SIGINFO;
  sigemptyset(&state.ours.sa_mask);
  for (int signal : signals) sigaddset(&state.ours.sa_mask, signal);
  for (int signal : signals) {
    sigaction(signal, nullptr, &state.previous[signal]);
    if (state.previous[signal].sa_handler == SIG_IGN) continue;
    state.installed[signal] = sigaction(signal, &state.ours, nullptr) == 0;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal : ignoredSignals) {
    state.installed[signal] = sigaction(signal, &ignore, &state.previous[signal]) == 0;
  }
}

SignalHandlers::~SignalHandlers() {
  for (int signal = 1; signal <= lastSignal; ++signal) {
    if (!state.installed[signal]) continue;
    sigaction(signal, &state.previous[signal], nullptr);
    state.installed[signal] = false;
  }
  state.hooks = {};
}

void dieOfWaitingSignal() {
  const uint64_t waiting = state.waiting.load() & ~(bitOf(SIGTSTP) | bitOf(SIGCONT));
  for (int signal = 1; signal <= lastSignal; ++signal) {
    if ((waiting & bitOf(signal)) == 0) continue;
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
  }
}

HeldSignals::HeldSignals() {
  state.held = state.held + 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

namespace {

// Once nothing holds signals any more, those that came meanwhile arrive.
void raiseWaiting() {
  const uint64_t waiting = state.waiting.exchange(0);
  if (waiting == 0) return;  // the usual case: nothing arrived meanwhile
  const uint64_t jobControl = bitOf(SIGTSTP) | bitOf(SIGCONT);
  if ((waiting & ~jobControl) != 0) {
    // The handler's work, done here: SIGALRM may be the deadline's by now.
    state.waiting.fetch_or(waiting & ~jobControl);
    state.held = state.held + 1;
    if (state.hooks.putEverythingBack) state.hooks.putEverythingBack();
    dieOfWaitingSignal();
  }
  if ((waiting & bitOf(SIGCONT)) != 0) raise(SIGCONT);
  if ((waiting & bitOf(SIGTSTP)) != 0) raise(SIGTSTP);
}

}  // namespace

HeldSignals::~HeldSignals() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  state.held = state.held - 1;
  if (state.held == 0) raiseWaiting();
}

void runTrappingDivide(const std::function<void()>& body, void (*trapped)()) {
  // Put back on every way out of the body, an exception included.
  struct Armed {
    TrapFrame frame;
    bool disarmed = false;
    ~Armed() {
      if (!disarmed) disarm(frame);
    }
  } armed{{state.trapFrame, state.trapArmed, state.held, trapped}};
  state.trapFrame = &armed.frame;
  state.trapSent = 0;
  // The frame is in place before the trap that reads it is armed.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  state.trapArmed = 1;
  bool sent = false;
  try {
    body();
  } catch (const DivideTrapped&) {
    sent = true;
  }
  // One that came after the body's last service call counts as well.
  if (!sent && state.trapSent == 0) return;
  armed.disarmed = true;
  endTrapped(armed.frame);
}

void checkDivideTrap() {
  if (state.trapArmed == 0 || state.trapSent == 0) return;
  state.trapSent = 0;
  throw DivideTrapped{};
}

}  // namespace srcpage::posix
