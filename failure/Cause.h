// What failed, in the host's terms: the object a failing operation was at,
// its name as the user gave it, the host's errno and the facts that explain
// it. The layer that raises knows the object and hands the cause to
// the raise, and the raised RunError carries it to the run's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace srcpage::failure {

enum class Subject : uint8_t {
  none,            // nothing noted: the report's message says it all
  emptyName,       // no file name on the command line
  source,          // the file to list, by its name: hostErrno says why
  refusedName,     // a name that the naming rules refuse: character says which
  longLine,        // a source line too long for a text
  printer,         // the printer: hostErrno, and what the platform knows of it
  standardOutput,  // redirected standard output could not be written
  drive,           // a name's drive without a current directory: character says which
  screen,          // a placement the screen is too small for: columns and rows its size
};

struct Cause {
  Subject subject = Subject::none;
  std::string name = {};  // as typed
  int hostErrno = 0;      // 0: none known
  // refusedName: the refused character, 0 a climb above the root; drive: the letter.
  char character = 0;
  // longLine: the line's number from 1, its length in bytes (lengthKnown
  // false: at least that long), and whether it holds line feeds, which a
  // file of Unix line ends does.
  uint32_t lineNumber = 0;
  std::size_t lineLength = 0;
  bool lengthKnown = true;
  bool lineFeeds = false;
  bool deviceSource = false;  // source: a device, not a file of lines by carriage returns
  // source not found: the first word of a name that holds a blank finds a file.
  bool firstWordIsFile = false;
  int columns = 0, rows = 0;  // screen
};

/// A cause of a subject and a name; the other facts are set on it.
inline Cause causeOf(Subject subject, std::string name = {}) {
  Cause cause;
  cause.subject = subject;
  cause.name = std::move(name);
  return cause;
}

}  // namespace srcpage::failure
