#include "runtime/Report.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/Platform.h"

namespace srcpage::runtime {

namespace {

constexpr uint16_t numbered(uint16_t n) { return static_cast<uint16_t>(0x1000 + n); }

constexpr std::array<Message, 31> table{{
    {numbered(5), "Illegal function call"},
    {numbered(6), "Overflow"},
    {numbered(7), "Out of memory"},
    {numbered(11), "Division by zero"},
    {numbered(14), "Out of string space"},
    {numbered(16), "String formula too complex"},
    {numbered(24), "Device timeout"},
    {numbered(25), "Device fault"},
    {numbered(27), "Out of paper"},
    {numbered(52), "Bad file name or number"},
    {numbered(53), "File not found"},
    {numbered(54), "Bad file mode"},
    {numbered(55), "File already open"},
    {numbered(57), "Device I/O error"},
    {numbered(62), "Input past end of file"},
    {numbered(64), "Bad file name"},
    {numbered(67), "Too many files"},
    {numbered(68), "Device unavailable"},
    {numbered(70), "Permission denied"},
    {numbered(71), "Disk not ready"},
    {numbered(72), "Disk-media error"},
    {numbered(75), "Path/File access error"},
    {numbered(76), "Path not found"},
    {numbered(255), "Unprintable error"},
    {0x9000, "String space corrupt"},
    {0x9007, "Out of stack space"},
    {0x9800, "Requires DOS 2.10 or later"},
    {0x9801, "Error during run-time initialization"},
    {0x9802, "Out of memory"},
    {0x9803, "DOS memory-arena error"},
    {0x9804, "Far heap corrupt"},
}};

constexpr uint16_t unprintableKey = numbered(255);

// The listing module is one block of code, so every report of a build names
// the same first group.
constexpr uint16_t listingCodeGroup = 0x1C4A;

// The second group is the call's place in the listing source: its line times
// 128 plus its column. Two calls on one line stand apart by their columns,
// and the listing stays far below the 512 lines where the groups would wrap.
constexpr uint32_t columnsPerLine = 128;

constexpr std::string_view nameField = "SRCPAGE ";

void emit(std::string_view bytes) {
  for (char c : bytes) platform::os().directConsoleOutput(static_cast<uint8_t>(c));
}

void appendHex(std::string& text, uint16_t value) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) text += digits[(value >> shift) & 0xF];
}

}  // namespace

std::span<const Message> messageTable() { return table; }

uint16_t messageKey(uint16_t code) { return code >= 1 && code <= 255 ? numbered(code) : code; }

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
  return {};
}

void endWithEarlyFailure(EarlyFailure failure) {
  emit("\r\n");
  emit("run-time error ");
  emit(earlyFailureText(failure));
  exitWith(exitCode::earlyFailure);
}

void exitWith(int code) {
  platform::os().exitProcess(code);
  // The compiler cannot see that a call through the interface never returns.
  std::abort();
}

}  // namespace srcpage::runtime
