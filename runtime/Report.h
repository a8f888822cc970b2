// The error report that ends a failed run: the message table, the location
// of the failing call, and the early start-up failures.
#pragma once

#include <cstdint>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

namespace srcpage::runtime {

/// The process exit codes. A script can tell a failed run from a good one.
namespace exitCode {
inline constexpr int normalEnd = 0;
inline constexpr int errorReport = 1;
inline constexpr int earlyFailure = 255;
}  // namespace exitCode

struct Message {
  uint16_t key;
  std::string_view text;
};

/// The key a code is filed under: 0x1000 + n for a numbered error n (1 to
/// 255), the code itself otherwise.
uint16_t messageKey(uint16_t code);

/// The text reported for a code: the first entry of the table whose key is
/// the code's key, else the text filed under numbered error 255.
std::string_view messageFor(uint16_t code);
std::string_view messageFor(uint16_t code, std::span<const Message> table);

/// Codes below this carry the location in their report and get the key wait;
/// from here on (start-up and system errors) the report is the message alone.
inline constexpr uint16_t firstStartupError = 0x9800;

/// "XXXX:YYYY": the listing module's code and the place of the failing call,
/// four upper-case hexadecimal digits each. The same call site always gives
/// the same address, and distinct call sites of the listing distinct ones.
std::string addressOf(std::source_location site);

/// Writes the report line byte by byte through the direct console output:
/// CR LF, the message, the location for codes below 0x9800, CR LF.
void writeReport(uint16_t code, std::source_location site);

/// The prompt of the key wait, written after CR LF.
inline constexpr std::string_view promptText = "Hit any key to return to system";

/// Writes bytes one at a time through the direct console output, unchanged.
void writeConsole(std::string_view bytes);

/// Ends the process through os().exitProcess.
[[noreturn]] void exitWith(int code);

/// Failures met before the program's own handlers are in place.
enum class EarlyFailure { stackOverflow, floatingPointNotLoaded, integerDivideByZero };

/// The text after "run-time error ", line ends included.
std::string_view earlyFailureText(EarlyFailure failure);

/// Writes CR LF, "run-time error " and the failure's text, then ends the
/// process with exitCode::earlyFailure.
[[noreturn]] void endWithEarlyFailure(EarlyFailure failure);

}  // namespace srcpage::runtime
