// What happens when a signal comes: every signal that would end the process
// first puts back what the run changed (the printer's buffered bytes, the
// terminal); a stop gives the shell the terminal as it was before the run and
// a continue takes it again; SIGFPE while the divide trap is armed ends the
// listing with the program's own report instead.
#pragma once

#include <functional>

namespace srcpage::posix {

/// What the handlers call. Each one must be async-signal-safe.
struct SignalHooks {
  void (*putEverythingBack)() = nullptr;  // before the process dies of a signal
  void (*putTerminalBack)() = nullptr;    // before it stops
  bool (*takeTerminal)() = nullptr;       // after it continues; false: not yet
};

/// Owns the process's handlers for as long as it lives, then puts the
/// previous dispositions back. A signal ignored by whoever started the
/// process stays ignored. SIGPIPE and SIGXFSZ are ignored meanwhile: the
/// write that met them reports the fault instead. Only one may exist.
class SignalHandlers {
 public:
  explicit SignalHandlers(SignalHooks hooks);
  ~SignalHandlers();
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;
};

/// While one of these lives, a signal sent to the process waits: its handler
/// runs when the last one goes. A buffer write-out holds them, so that no
/// handler writes the same bytes a second time. An ending signal that waits
/// gives the write under way a moment more (WriteDeadline.h), then breaks it
/// off. The waiting ones come in an order that never leaves the process
/// stopped: the ending ones, a continue, then a stop that no continue came
/// after. A fault of the code itself (SIGSEGV from the processor) never
/// waits.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
};

/// With signals held: when an ending signal waits, the process dies of it
/// now, without its handler (everything was put back already).
void dieOfWaitingSignal();

/// Runs body with the divide trap armed; when the trap fires, the body is
/// abandoned and trapped(), which must end the process, runs in its place. A
/// SIGFPE sent from outside is taken at the body's next service call
/// (checkDivideTrap) and unwinds the body first, so that nothing is left half
/// done. A processor divide fault cannot be unwound: trapped() runs in the
/// run's normal context on top of the body's frames, which never run again.
void runTrappingDivide(const std::function<void()>& body, void (*trapped)());

/// Abandons the trapped body (by an exception that runTrappingDivide
/// catches) when a SIGFPE was sent since the trap was armed.
void checkDivideTrap();

}  // namespace srcpage::posix
