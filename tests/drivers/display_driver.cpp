// Draws through the display the program opens, for tests that look at a real
// terminal. Each argument group is one operation, flushed at once:
//   text ROW COLUMN ATTRIBUTE TEXT    cells of TEXT's bytes from (ROW, COLUMN)
//   fill TOP BOTTOM ATTRIBUTE         blank rows TOP to BOTTOM
//   scroll TOP BOTTOM ATTRIBUTE       scroll rows TOP to BOTTOM up by one
//   cursor ROW COLUMN ATTRIBUTE       the display cursor
//   beep
//   console TEXT                      TEXT written straight to standard output, byte by
//                                     byte, as the error report is
//   key                               wait for one key on standard input
//   report FILE                       "terminal CxR" or "memory CxR" into FILE
//   pid FILE                          the driver's process id into FILE
// Attributes are decimal. The display is the one the program's platform opens,
// with the program's handlers of the end signals; it is restored at the end.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "posix/PosixPlatform.h"
#include "posix/TerminalDisplay.h"

using srcpage::platform::Cell;

namespace {

int number(const char* text) { return std::atoi(text); }

}  // namespace

int main(int argc, char** argv) {
  srcpage::posix::PosixPlatform platform(1, argv);
  srcpage::platform::Display* display = &platform.display();
  std::vector<std::string> args(argv + 1, argv + argc);
  auto need = [&](std::size_t i, std::size_t count) {
    if (i + count >= args.size()) {
      std::cerr << "display_driver: " << args[i] << " needs " << count << " values\n";
      std::exit(2);
    }
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& op = args[i];
    if (op == "text") {
      need(i, 4);
      std::vector<Cell> cells;
      auto attribute = static_cast<uint8_t>(number(args[i + 3].c_str()));
      for (char c : args[i + 4]) cells.push_back({static_cast<uint8_t>(c), attribute});
      display->writeCells(number(args[i + 1].c_str()), number(args[i + 2].c_str()), cells);
      i += 4;
    } else if (op == "fill" || op == "scroll") {
      need(i, 3);
      Cell blank{' ', static_cast<uint8_t>(number(args[i + 3].c_str()))};
      int top = number(args[i + 1].c_str());
      int bottom = number(args[i + 2].c_str());
      if (op == "fill") {
        display->fillRows(top, bottom, blank);
      } else {
        display->scrollUp(top, bottom, blank);
      }
      i += 3;
    } else if (op == "cursor") {
      need(i, 3);
      display->setCursor(number(args[i + 1].c_str()), number(args[i + 2].c_str()),
                         static_cast<uint8_t>(number(args[i + 3].c_str())));
      i += 3;
    } else if (op == "beep") {
      display->beep();
    } else if (op == "console") {
      need(i, 1);
      for (char byte : args[++i]) platform.directConsoleOutput(static_cast<uint8_t>(byte));
    } else if (op == "key") {
      // Through the platform, which writes what the screen's pace holds first.
      uint8_t key = 0;
      std::size_t got = 0;
      if (!platform.read(STDIN_FILENO, std::span(&key, 1), got).ok()) return 3;
    } else if (op == "report") {
      need(i, 1);
      bool memory = dynamic_cast<srcpage::platform::MemoryDisplay*>(display) != nullptr;
      std::ofstream(args[++i]) << (memory ? "memory " : "terminal ") << display->columns() << "x"
                               << display->rows() << "\n";
    } else if (op == "pid") {
      need(i, 1);
      std::ofstream(args[++i]) << ::getpid() << "\n";
    } else {
      std::cerr << "display_driver: unknown operation " << op << "\n";
      return 2;
    }
    display->flush();
  }
  display->restore();
  return 0;
}
