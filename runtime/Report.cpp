// The error report: its message table, its address and the early failures.
#include "runtime/Report.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "failure/RunError.h"
#include "platform/Platform.h"

namespace srcpage::runtime {

namespace {

namespace code = failure::errorCode;

// Numbered errors 1 to 255 land on keys 0x1001 to 0x10FF, apart from the codes filed unshifted
// below. The addition is done in int, so the cast narrows it back for the braced table rows.
constexpr uint16_t numbered(uint16_t n) { return static_cast<uint16_t>(0x1000 + n); }

// The size must equal the number of rows: a spare element would have key 0 and an empty text, and
// code 0 would match it instead of falling back to "Unprintable error".
constexpr std::array<Message, 31> table{{
    {numbered(code::illegalFunctionCall), "Illegal function call"},
    {numbered(code::overflow), "Overflow"},
    {numbered(code::outOfMemory), "Out of memory"},
    {numbered(code::divisionByZero), "Division by zero"},
    {numbered(code::outOfStringSpace), "Out of string space"},
    {numbered(code::stringFormulaTooComplex), "String formula too complex"},
    {numbered(code::deviceTimeout), "Device timeout"},
    {numbered(code::deviceFault), "Device fault"},
    {numbered(code::outOfPaper), "Out of paper"},
    {numbered(code::badFileNameOrNumber), "Bad file name or number"},
    {numbered(code::fileNotFound), "File not found"},
    {numbered(code::badFileMode), "Bad file mode"},
    {numbered(code::fileAlreadyOpen), "File already open"},
    {numbered(code::deviceIoError), "Device I/O error"},
    {numbered(code::inputPastEndOfFile), "Input past end of file"},
    {numbered(code::badFileName), "Bad file name"},
    {numbered(code::tooManyFiles), "Too many files"},
    {numbered(code::deviceUnavailable), "Device unavailable"},
    {numbered(code::permissionDenied), "Permission denied"},
    {numbered(code::diskNotReady), "Disk not ready"},
    {numbered(code::diskMediaError), "Disk-media error"},
    {numbered(code::pathFileAccessError), "Path/File access error"},
    {numbered(code::pathNotFound), "Path not found"},
    {numbered(code::unprintableError), "Unprintable error"},
    {code::stringSpaceCorrupt, "String space corrupt"},
    {code::outOfStackSpace, "Out of stack space"},
    {code::requiresDos210, "Requires DOS 2.10 or later"},
    {code::initializationError, "Error during run-time initialization"},
    {code::startupOutOfMemory, "Out of memory"},
    {code::memoryArenaError, "DOS memory-arena error"},
    {code::farHeapCorrupt, "Far heap corrupt"},
}};

// The lookup falls back to this key, so its row has to stay in the table or unknown codes would
// print no message.
constexpr uint16_t unprintableKey = numbered(code::unprintableError);

// The listing module is one block of code, so every report of a build names
// the same first group.
constexpr uint16_t listingCodeGroup = 0x1C4A;

// The second group is the call's place in the listing source: its line times
// 128 plus its column. Two calls on one line stand apart by their columns,
// and the listing stays far below the 512 lines where the groups would wrap.
constexpr uint32_t columnsPerLine = 128;

// The trailing blank is part of the field, so the report shows two spaces before "at address".
constexpr std::string_view nameField = "SRCPAGE ";

void emit(std::string_view bytes) {
  for (char c : bytes) platform::os().directConsoleOutput(static_cast<uint8_t>(c));
}

void appendHex(std::string& text, uint16_t value) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  // Highest digit first and leading zeros kept, so the width is always four: 0x057F gives 0, 5, 7,
  // F.
  for (int shift = 12; shift >= 0; shift -= 4) text += digits[(value >> shift) & 0xF];
}

}  // namespace

uint16_t messageKey(uint16_t code) { return code >= 1 && code <= 255 ? numbered(code) : code; }

// The result is empty only when the given table lacks both the code's key and the fallback key.
// Code 0 and unlisted codes take the second search.
std::string_view messageFor(uint16_t code, std::span<const Message> messages) {
  auto find = [&](uint16_t key) {
    return std::find_if(messages.begin(), messages.end(),
                        [key](const Message& m) { return m.key == key; });
  };
  auto found = find(messageKey(code));
  if (found == messages.end()) found = find(unprintableKey);
  return found == messages.end() ? std::string_view() : found->text;
}

std::string_view messageFor(uint16_t code) { return messageFor(code, table); }

std::string addressOf(std::source_location site) {
  uint32_t column = std::min<uint32_t>(site.column(), columnsPerLine - 1);
  auto place = static_cast<uint16_t>(site.line() * columnsPerLine + column);
  std::string text;
  appendHex(text, listingCodeGroup);
  text += ':';
  appendHex(text, place);
  return text;
}

// The site is read only for codes below firstStartupError. Other codes may come with an empty one,
// and their report builds no string here, which matters when memory is what ran out.
void writeReport(uint16_t code, std::source_location site) {
  emit("\r\n");
  emit(messageFor(code));
  if (code < firstStartupError) {
    emit(" in ");
    emit("module ");
    emit(nameField);
    emit(" at address ");
    emit(addressOf(site));
  }
  emit("\r\n");
}

void writeConsole(std::string_view bytes) { emit(bytes); }

std::string_view earlyFailureText(EarlyFailure failure) {
  switch (failure) {
    case EarlyFailure::stackOverflow:
      return "R6000\r\n- stack overflow\r\n";
    case EarlyFailure::floatingPointNotLoaded:
      return "R6002\r\n- floating point not loaded\r\n";
    case EarlyFailure::integerDivideByZero:
      return "R6003\r\n- integer divide by 0\r\n";
  }
  // Reached only by a value outside the enumerators; the cases have no default, so a compiler can
  // warn when a new one is left out.
  return {};
}

// Closes no files and restores no screen, so it belongs before output starts; runProgram calls it
// only for a divide trap in the first checks.
void endWithEarlyFailure(EarlyFailure failure) {
  emit("\r\n");
  emit("run-time error ");
  emit(earlyFailureText(failure));
  exitWith(exitCode::earlyFailure);
}

// Does no clean-up of its own: restoreAndExit puts back the screen and break checking before it
// calls this.
void exitWith(int code) {
  platform::os().exitProcess(code);
  // The compiler cannot see that a call through the interface never returns.
  std::abort();
}

}  // namespace srcpage::runtime
