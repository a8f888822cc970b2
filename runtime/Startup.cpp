// The program's life: the start-up checks, the listing's run and the end.
#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "failure/RunError.h"
#include "input/SourceFile.h"
#include "output/Print.h"
#include "platform/Platform.h"
#include "runtime/Program.h"
#include "runtime/Reason.h"
#include "runtime/Report.h"

namespace srcpage::runtime {

using failure::lastCallSite;
using failure::raise;
using failure::RunError;
namespace errorCode = failure::errorCode;

namespace {

using platform::os;

// What start-up found or changed; read only while ending.
struct RunState {
  // Until the console test has run there is no console known to wait on.
  bool standardInputRedirected = true;
  bool standardOutputRedirected = true;
  std::optional<bool> savedBreakChecking;
  bool outputStarted = false;
};

RunState state;

// The idle wait before the key wait; a key pressed in it is thrown away with
// the rest of the type-ahead.
constexpr int promptPauseMilliseconds = 200;

// A file, or a device that is neither console input nor console output. A
// handle whose information cannot be read counts as redirected, so that a
// report never waits on a console that may not be there.
bool isRedirected(platform::Handle handle) {
  uint16_t word = 0;
  if (!os().deviceInformation(handle, word).ok()) return true;
  namespace bit = platform::deviceBit;
  return (word & bit::characterDevice) == 0 ||
         (word & (bit::consoleInput | bit::consoleOutput)) == 0;
}

void writeStandardOutput(std::string_view bytes) {
  // The echo is best effort: there is nothing to report a failed write to.
  for (char c : bytes) (void)os().write(platform::stdoutHandle, static_cast<uint8_t>(c));
}

void echoNo87() {
  std::optional<std::string> value = os().environment("NO87");
  if (!value) return;
  std::string_view text = *value;
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  if (text.empty()) return;
  writeStandardOutput(text);
  writeStandardOutput("\r\n");
}

void checkVersion(platform::Version version) {
  if (version.major < 2 || (version.major == 2 && version.minor < 10)) {
    raise(errorCode::requiresDos210);
  }
}

// Start-up from the console test on, then the listing. Runs with the
// program's divide-error trap in place.
//
// The processor's overflow trap has no counterpart here: 16-bit arithmetic
// in C++ wraps or is checked where it is done, and no instruction traps on
// overflow, so there is no handler to install and none to put back.
void startAndList(const std::function<void()>& listing) {
  // The console test comes before the screen is taken over, because the
  // screen channel needs to know whether standard output is redirected.
  state.standardOutputRedirected = isRedirected(platform::stdoutHandle);
  state.standardInputRedirected = isRedirected(platform::stdinHandle);

  try {
    output::startOutput(state.standardOutputRedirected);
  } catch (const RunError&) {
    raise(errorCode::initializationError);
  }
  state.outputStarted = true;

  state.savedBreakChecking = os().breakChecking();
  os().setBreakChecking(false);

  // Text storage is the host's heap and the listing gives its own variables
  // their first values when it starts; the host stack is far deeper than the
  // listing's few frames, so there is no room to check here.
  listing();
}

// Runs steps, keeping the RunError that ends them. The host's own signs of
// exhausted memory are the program's memory errors.
template <typename Steps>
void catchFailure(std::optional<RunError>& failure, const Steps& steps) {
  try {
    steps();
  } catch (const RunError& error) {
    failure = error;
  } catch (const std::bad_alloc&) {
    failure = RunError{errorCode::outOfMemory, lastCallSite()};
  } catch (const std::length_error&) {
    // Only a text grows past its limit in this program.
    failure = RunError{errorCode::outOfStringSpace, lastCallSite()};
  }
}

template <typename Steps>
void ignoreFailure(const Steps& steps) {
  std::optional<RunError> ignored;
  catchFailure(ignored, steps);
}

void closeEverything() {
  input::closeAllFiles();
  if (state.outputStarted) {
    output::closePrinter();
    output::flushStandardOutput();
  }
}

// Standard error, once the terminal is back: the reason of a failed run, or
// what a printer command answered to a good one. Nothing to tell when the
// text cannot be made.
void tellStandardError(const RunError* error) {
  try {
    const platform::PrinterAccount printer = os().printerAccount();
    if (error != nullptr) {
      os().writeStandardError(reasonLine(*error, printer) + "\n");
    } else {
      const std::string answer = printerCommandAnswer(printer);
      if (!answer.empty()) os().writeStandardError(answer);
    }
  } catch (const std::bad_alloc&) {
  }
}

// The divide trap is armed only inside os().runTrappingDivide, so it is
// disarmed again when this runs: a SIGFPE from here on ends the process as
// the other ending signals do, with the terminal put back.
[[noreturn]] void restoreAndExit(int code, const RunError* error = nullptr) {
  if (state.outputStarted) ignoreFailure([] { output::restoreScreen(); });
  if (state.savedBreakChecking) os().setBreakChecking(*state.savedBreakChecking);
  tellStandardError(error);
  exitWith(code);
}

[[noreturn]] void reportAndExit(const RunError& error) {
  // The console output shows the display's pending cells first, so the
  // report lands where the screen's cursor stands.
  if (state.outputStarted) ignoreFailure([] { output::endStatement(); });
  writeReport(error.code, error.callSite);
  ignoreFailure(closeEverything);
  if (error.code < firstStartupError && !state.standardInputRedirected &&
      !state.standardOutputRedirected) {
    writeConsole("\r\n");
    writeConsole(promptText);
    os().pause(promptPauseMilliseconds);
    os().discardTypeAheadAndReadKey();
    writeConsole("\r\n");
  }
  restoreAndExit(exitCode::errorReport, &error);
}

// A printer that buffers reports its fault later than a device would: what
// it still holds goes out before any other failure is reported, and its
// fault, if it has one, is the one the run ends with.
[[noreturn]] void endFailedRun(RunError failure) {
  if (state.outputStarted) {
    std::optional<RunError> printerFault;
    catchFailure(printerFault, [] { output::flushPrinter(); });
    if (printerFault) failure = *printerFault;
  }
  reportAndExit(failure);
}

}  // namespace

void runProgram(const std::function<void()>& listing) {
  state = RunState{};
  platform::Version version = os().version();
  // Too old to run at all; the run did nothing, so it does not end as a
  // success.
  if (version.major < 2) exitWith(exitCode::earlyFailure);
  // Checked before anything else allocates: without room no exception can
  // even be thrown, so the report is written straight away.
  if (!os().roomToStart()) {
    writeReport(errorCode::startupOutOfMemory, {});
    exitWith(exitCode::errorReport);
  }

  std::optional<RunError> failure;
  os().runTrappingDivide(
      [&] {
        catchFailure(failure, [&] {
          echoNo87();
          checkVersion(version);
        });
      },
      [] { endWithEarlyFailure(EarlyFailure::integerDivideByZero); });

  if (!failure) {
    os().runTrappingDivide([&] { catchFailure(failure, [&] { startAndList(listing); }); },
                           [] {
                             endFailedRun(RunError{errorCode::divisionByZero, lastCallSite()});
                           });
  }

  if (!failure) {
    catchFailure(failure, closeEverything);
    if (!failure) restoreAndExit(exitCode::normalEnd);
  }
  endFailedRun(*failure);
}

}  // namespace srcpage::runtime
